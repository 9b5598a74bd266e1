#include "storage/yaml_document.hpp"

#include <yaml.h>

#include <cstring>
#include <set>
#include <utility>

namespace {

// A plain scalar that YAML reads as null.
bool plain_null_text(std::string_view text) {
    return text.empty() || text == "~" || text == "null" || text == "Null" || text == "NULL";
}

// Deeper than any front matter nests: a node graph whose aliases loop stops here.
constexpr int MAX_DEPTH = 64;

}  // namespace

std::optional<YamlDocument> YamlDocument::read(std::string_view text) {
    yaml_parser_t parser;
    if (!yaml_parser_initialize(&parser)) return std::nullopt;
    yaml_parser_set_input_string(&parser, reinterpret_cast<const unsigned char*>(text.data()), text.size());
    auto* document = new yaml_document_t;
    std::optional<YamlDocument> out;
    if (yaml_parser_load(&parser, document)) {
        out = YamlDocument(document);
        // A second document in the same text: not one front-matter block.
        yaml_document_t next;
        if (!yaml_parser_load(&parser, &next)) {
            out.reset();
        } else {
            if (yaml_document_get_root_node(&next)) out.reset();
            yaml_document_delete(&next);
        }
    } else {
        delete document;
    }
    yaml_parser_delete(&parser);
    return out;
}

YamlDocument::YamlDocument(YamlDocument&& other) noexcept : document_(std::exchange(other.document_, nullptr)) {}

YamlDocument& YamlDocument::operator=(YamlDocument&& other) noexcept {
    if (this != &other) {
        this->~YamlDocument();
        document_ = std::exchange(other.document_, nullptr);
    }
    return *this;
}

YamlDocument::~YamlDocument() {
    if (!document_) return;
    yaml_document_delete(document_);
    delete document_;
    document_ = nullptr;
}

YamlDocument::Node YamlDocument::root() const {
    yaml_node_t* node = yaml_document_get_root_node(document_);
    return node ? static_cast<Node>(node - document_->nodes.start) + 1 : 0;
}

namespace {
yaml_node_t* node_at(yaml_document_t* document, int index) {
    return index > 0 ? yaml_document_get_node(document, index) : nullptr;
}
}  // namespace

YamlDocument::Kind YamlDocument::kind(Node index) const {
    const yaml_node_t* node = node_at(document_, index);
    if (!node) return Kind::Null;
    switch (node->type) {
        case YAML_SCALAR_NODE:
            if (node->data.scalar.style == YAML_PLAIN_SCALAR_STYLE && !tagged(index) && plain_null_text(text(index)))
                return Kind::Null;
            return Kind::Scalar;
        case YAML_SEQUENCE_NODE: return Kind::Sequence;
        case YAML_MAPPING_NODE: return Kind::Mapping;
        default: return Kind::Null;
    }
}

bool YamlDocument::block_mapping(Node index) const {
    const yaml_node_t* node = node_at(document_, index);
    return node && node->type == YAML_MAPPING_NODE && node->data.mapping.style != YAML_FLOW_MAPPING_STYLE;
}

std::string_view YamlDocument::text(Node index) const {
    const yaml_node_t* node = node_at(document_, index);
    if (!node || node->type != YAML_SCALAR_NODE) return {};
    return {reinterpret_cast<const char*>(node->data.scalar.value), node->data.scalar.length};
}

bool YamlDocument::plain(Node index) const {
    const yaml_node_t* node = node_at(document_, index);
    return node && node->type == YAML_SCALAR_NODE && node->data.scalar.style == YAML_PLAIN_SCALAR_STYLE;
}

bool YamlDocument::tagged(Node index) const {
    const yaml_node_t* node = node_at(document_, index);
    if (!node || !node->tag) return false;
    // libyaml gives every node its kind's default tag; only another one was written.
    const char* tag = reinterpret_cast<const char*>(node->tag);
    return std::strcmp(tag, YAML_STR_TAG) != 0 && std::strcmp(tag, YAML_SEQ_TAG) != 0 &&
           std::strcmp(tag, YAML_MAP_TAG) != 0;
}

std::vector<YamlDocument::Node> YamlDocument::items(Node index) const {
    std::vector<Node> out;
    const yaml_node_t* node = node_at(document_, index);
    if (!node || node->type != YAML_SEQUENCE_NODE) return out;
    for (const yaml_node_item_t* item = node->data.sequence.items.start; item < node->data.sequence.items.top; ++item)
        out.push_back(*item);
    return out;
}

std::vector<YamlDocument::Pair> YamlDocument::pairs(Node index) const {
    std::vector<Pair> out;
    const yaml_node_t* node = node_at(document_, index);
    if (!node || node->type != YAML_MAPPING_NODE) return out;
    for (const yaml_node_pair_t* pair = node->data.mapping.pairs.start; pair < node->data.mapping.pairs.top; ++pair)
        out.push_back(Pair{pair->key, pair->value});
    return out;
}

YamlDocument::Node YamlDocument::value_of(Node mapping, std::string_view key) const {
    Node found = 0;
    for (const Pair& pair : pairs(mapping))
        if (kind(pair.key) == Kind::Scalar && !tagged(pair.key) && text(pair.key) == key) found = pair.value;
    return found;
}

size_t YamlDocument::uses(Node index) const {
    size_t count = index == root() ? 1 : 0;
    for (const yaml_node_t* node = document_->nodes.start; node < document_->nodes.top; ++node) {
        if (node->type == YAML_SEQUENCE_NODE) {
            for (const yaml_node_item_t* item = node->data.sequence.items.start; item < node->data.sequence.items.top; ++item)
                count += *item == index;
        } else if (node->type == YAML_MAPPING_NODE) {
            for (const yaml_node_pair_t* pair = node->data.mapping.pairs.start; pair < node->data.mapping.pairs.top; ++pair)
                count += (pair->key == index) + (pair->value == index);
        }
    }
    return count;
}

std::optional<std::string> YamlDocument::canonical(Node node, size_t limit) const {
    std::string out;
    if (!canonical_into(node, out, 0, limit)) return std::nullopt;
    return out;
}

bool YamlDocument::canonical_into(Node index, std::string& out, int depth, size_t limit) const {
    if (out.size() > limit) return false;
    const yaml_node_t* node = node_at(document_, index);
    if (!node || depth > MAX_DEPTH) {
        out += '~';
        return true;
    }
    // The tag and, for a scalar, whether it was bare (YAML resolves a bare text to a type) and
    // its length, so that no two different nodes write the same.
    if (tagged(index)) {
        out += '!';
        out += reinterpret_cast<const char*>(node->tag);
        out += ' ';
    }
    switch (node->type) {
        case YAML_SCALAR_NODE: {
            const std::string_view t = text(index);
            if (kind(index) == Kind::Null) {
                out += '~';
                break;
            }
            out += plain(index) ? 'p' : 'q';
            out += std::to_string(t.size());
            out += ':';
            out += t;
            break;
        }
        case YAML_SEQUENCE_NODE:
            out += '[';
            for (Node item : items(index)) {
                if (!canonical_into(item, out, depth + 1, limit)) return false;
                out += ',';
            }
            out += ']';
            break;
        case YAML_MAPPING_NODE:
            out += '{';
            for (const Pair& pair : pairs(index)) {
                if (!canonical_into(pair.key, out, depth + 1, limit)) return false;
                out += '=';
                if (!canonical_into(pair.value, out, depth + 1, limit)) return false;
                out += ',';
            }
            out += '}';
            break;
        default: out += '~'; break;
    }
    return out.size() <= limit;
}

bool YamlDocument::same(Node node, const YamlDocument& other, Node theirs) const {
    std::set<std::pair<Node, Node>> known;
    return same_as(node, other, theirs, 0, known);
}

bool YamlDocument::same_as(Node index, const YamlDocument& other, Node theirs, int depth,
                           std::set<std::pair<Node, Node>>& known) const {
    const yaml_node_t* a = node_at(document_, index);
    const yaml_node_t* b = node_at(other.document_, theirs);
    // Past the depth the canonical form writes "~" for either.
    if (!a || depth > MAX_DEPTH) return !b || depth > MAX_DEPTH;
    if (!b) return false;
    // A pair found alike once (or being compared now, further up: a loop reads alike where the
    // rest does) is not compared again.
    const std::pair<Node, Node> pair{index, theirs};
    if (known.count(pair)) return true;
    if (tagged(index) != other.tagged(theirs)) return false;
    if (tagged(index) && std::strcmp(reinterpret_cast<const char*>(a->tag), reinterpret_cast<const char*>(b->tag)) != 0)
        return false;
    if (a->type != b->type) return false;
    switch (a->type) {
        case YAML_SCALAR_NODE: {
            const bool null_a = kind(index) == Kind::Null, null_b = other.kind(theirs) == Kind::Null;
            if (null_a || null_b) return null_a == null_b;
            return plain(index) == other.plain(theirs) && text(index) == other.text(theirs);
        }
        case YAML_SEQUENCE_NODE: {
            const std::vector<Node> mine = items(index), others = other.items(theirs);
            if (mine.size() != others.size()) return false;
            known.insert(pair);
            for (size_t i = 0; i < mine.size(); ++i)
                if (!same_as(mine[i], other, others[i], depth + 1, known)) return false;
            return true;
        }
        case YAML_MAPPING_NODE: {
            const std::vector<Pair> mine = pairs(index), others = other.pairs(theirs);
            if (mine.size() != others.size()) return false;
            known.insert(pair);
            for (size_t i = 0; i < mine.size(); ++i)
                if (!same_as(mine[i].key, other, others[i].key, depth + 1, known) ||
                    !same_as(mine[i].value, other, others[i].value, depth + 1, known))
                    return false;
            return true;
        }
        default: return true;
    }
}
