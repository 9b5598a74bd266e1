/*
 * Reads a YAML text with libyaml into a flat YamlDocument: nodes sit in one array, all scalar
 * texts, tags and anchors in one shared string buffer, and sequence items and mapping pairs in
 * their own arrays that a node reaches by first and count. YamlDocument::read bounds the text's
 * size and directive count, then feeds each parser event to YamlDocumentBuilder. The builder turns
 * libyaml's character marks into byte offsets through CharacterOffsets, keeps open collections on
 * a stack, and gathers their children in a pending list until the collection's end event moves
 * them into place. Node handles are 1-based indexes; 0 means no node, and every accessor returns
 * an empty value for it. Comparison walks two documents side by side and remembers the node pairs
 * it met, so loops of aliases end.
 */
#include "storage/yaml_document.hpp"

#include <yaml.h>

#include <cstring>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "text/ascii.hpp"

// Only these exact spellings count, so "nULL" is text; kind() applies this only to untagged plain
// scalars.
bool plain_null_text(std::string_view text) {
    return text.empty() || text == "~" || text == "null" || text == "Null" || text == "NULL";
}

// Returns true when a plain scalar might not read as a string: a boolean or null word in any ASCII
// case, "=" or a merge key, infinity or NaN, or something that starts like a number and holds only
// number, date and time characters. For example "2024-01-01" and "0x1F" give true, while "12
// apples!" gives false at the '!'.
bool plain_may_read_as_other_type(std::string_view v) {
    std::string lower = ascii_lower(v);
    for (std::string_view word : {"y", "n", "yes", "no", "true", "false", "on", "off", "null", "~", "=", "<<"})
        if (lower == word) return true;
    std::string_view t = v;
    // One leading sign is dropped, so "-5" and "+.inf" are judged like "5" and ".inf".
    if (!t.empty() && (t.front() == '+' || t.front() == '-')) t.remove_prefix(1);
    // An empty value may read as null, so it gives true; a lone "+" or "-" is text.
    if (t.empty()) return v.empty();
    lower = ascii_lower(t);
    if (lower == ".inf" || lower == ".nan") return true;
    // ".5" counts as a numeric start, while "." alone or ".x" does not.
    const bool numeric_start = (t.front() >= '0' && t.front() <= '9') ||
                               (t.front() == '.' && t.size() > 1 && t[1] >= '0' && t[1] <= '9');
    if (!numeric_start) return false;
    // Digits with what numbers, dates and times are written with.
    return t.find_first_not_of("0123456789abcdefABCDEFxXoO_.:+- tTzZ") == std::string_view::npos;
}

namespace {

// libyaml counts its marks in characters; the offsets of the text are bytes. Every 64th
// character's byte offset is kept, and the rest is counted from there.
class CharacterOffsets {
public:
    // For a text that is all ASCII past the mark, no table is needed, because a character index
    // plus base_ is the byte offset. Otherwise every_ gets the byte offset of characters 0, 64,
    // 128 and so on, counted after the mark. UTF-8 continuation bytes (10xxxxxx) are not
    // characters.
    explicit CharacterOffsets(std::string_view text) : text_(text) {
        // libyaml passes over a byte-order mark at the start without counting it.
        if (text_.starts_with("\xEF\xBB\xBF")) base_ = 3;
        for (unsigned char c : text_.substr(base_)) ascii_ = ascii_ && c < 0x80;
        if (ascii_) return;
        size_t count = 0;
        for (size_t i = base_; i < text_.size(); ++i) {
            if ((static_cast<unsigned char>(text_[i]) & 0xC0) == 0x80) continue;
            if (count++ % STEP == 0) every_.push_back(i);
        }
    }
    // Starts at the kept offset of character index/64 and steps forward index%64 characters,
    // skipping continuation bytes. For example, index 130 starts at character 128 (slot 2) and
    // takes two steps. Indexes past the text give its size.
    size_t bytes(size_t index) const {
        if (ascii_) return std::min(base_ + index, text_.size());
        const size_t slot = index / STEP;
        if (slot >= every_.size()) return text_.size();
        size_t at = every_[slot];
        for (size_t left = index % STEP; left > 0 && at < text_.size(); --left) {
            ++at;
            while (at < text_.size() && (static_cast<unsigned char>(text_[at]) & 0xC0) == 0x80) ++at;
        }
        return at;
    }

private:
    static constexpr size_t STEP = 64;
    std::string_view text_;
    size_t base_ = 0;
    bool ascii_ = true;
    std::vector<size_t> every_;
};

// The number of lines that begin with "%" (a directive, or what may be one).
size_t directive_lines(std::string_view text) {
    size_t count = 0;
    // Counts a '%' only at the text's start or right after a '\r' or '\n'; in "\r\n" the '\n'
    // begins an empty line that cannot count.
    for (size_t pos = 0; pos < text.size();) {
        if (text[pos] == '%') ++count;
        pos = text.find_first_of("\r\n", pos);
        if (pos == std::string_view::npos) break;
        ++pos;
    }
    return count;
}

}  // namespace

// Builds a YamlDocument from libyaml's events, one at a time.
class YamlDocumentBuilder {
public:
    // A 400-byte text reserves 108 nodes and 108 pending places.
    explicit YamlDocumentBuilder(std::string_view text) : offsets_(text) {
        // Room for the nodes of a text of short items at once: no copies as it grows (pages
        // not written to cost nothing).
        doc_.nodes_.reserve(text.size() / 4 + 8);
        pending_.reserve(text.size() / 4 + 8);
    }

    // Takes one event; false when the text is not read (a bound passed, an alias of no anchor,
    // an anchor written twice, a second document): `unread()` says why.
    bool take(const yaml_event_t& event) {
        // Marks are converted before the event is handled, so every start and end the document
        // keeps is a byte offset into `text`.
        const uint32_t start = static_cast<uint32_t>(offsets_.bytes(event.start_mark.index));
        const uint32_t end = static_cast<uint32_t>(offsets_.bytes(event.end_mark.index));
        // Texts held grow with the text read, but a tag named through a long "%TAG" prefix is
        // written out whole at every use: what they may hold is bounded too.
        if (doc_.strings_.size() > MAX_STRINGS) return past_bounds();
        switch (event.type) {
            // Only the first document start is accepted. A second one returns false with unread_
            // still NotYaml, as do an unknown alias and a repeated anchor.
            case YAML_DOCUMENT_START_EVENT: return ++documents_ == 1;
            case YAML_ALIAS_EVENT: {
                // An alias is recorded with whether it sits inside a flow collection. The anchored
                // node itself is placed as the child, with the last flag marking it as reached
                // through an alias.
                const auto found = anchors_.find(reinterpret_cast<const char*>(event.data.alias.anchor));
                if (found == anchors_.end()) return false;
                doc_.aliases_.push_back(YamlDocument::Alias{found->second, start, end, flow_depth_ > 0});
                place(YamlDocument::Place{found->second, start, end, true});
                return true;
            }
            case YAML_SCALAR_EVENT: {
                const auto& s = event.data.scalar;
                const YamlDocument::Node node = add(YamlDocument::Kind::Scalar, s.style, s.tag, s.anchor, start);
                if (!node) return false;
                YamlDocument::NodeData& d = doc_.nodes_[node - 1];
                // The value is appended by its length, so a scalar holding zero bytes is kept
                // whole; the node keeps only its offset and size.
                d.text = static_cast<uint32_t>(doc_.strings_.size());
                d.text_size = static_cast<uint32_t>(s.length);
                doc_.strings_.append(reinterpret_cast<const char*>(s.value), s.length);
                d.end = end;
                place(YamlDocument::Place{node, start, end, false});
                return true;
            }
            case YAML_SEQUENCE_START_EVENT:
            case YAML_MAPPING_START_EVENT: {
                const bool sequence = event.type == YAML_SEQUENCE_START_EVENT;
                const auto& q = event.data.sequence_start;
                const auto& m = event.data.mapping_start;
                const int style = sequence ? static_cast<int>(q.style) : static_cast<int>(m.style);
                // The node is added before the depth check, so a read ended by depth already holds
                // it; that document is never returned.
                const YamlDocument::Node node = add(sequence ? YamlDocument::Kind::Sequence : YamlDocument::Kind::Mapping,
                                                    style, sequence ? q.tag : m.tag, sequence ? q.anchor : m.anchor, start);
                if (!node) return false;
                if (open_.size() >= YamlDocument::MAX_DEPTH) return past_bounds();
                const bool flow = sequence ? style == YAML_FLOW_SEQUENCE_STYLE : style == YAML_FLOW_MAPPING_STYLE;
                open_.push_back(Open{node, pending_.size(), flow});
                // flow_depth_ counts open flow collections; an alias is inside a flow collection
                // while it is above zero.
                flow_depth_ += flow;
                return true;
            }
            case YAML_SEQUENCE_END_EVENT:
            case YAML_MAPPING_END_EVENT: {
                // libyaml pairs each end event with a start, so the top of open_ is this
                // collection.
                const Open open = open_.back();
                open_.pop_back();
                flow_depth_ -= open.flow;
                YamlDocument::NodeData& d = doc_.nodes_[open.node - 1];
                // Only direct children are pending here: each nested collection was folded into
                // one place when it ended.
                const uint32_t count = static_cast<uint32_t>(pending_.size() - open.first);
                if (event.type == YAML_SEQUENCE_END_EVENT) {
                    d.first = static_cast<uint32_t>(doc_.items_.size());
                    d.count = count;
                    doc_.items_.insert(doc_.items_.end(), pending_.begin() + static_cast<long>(open.first), pending_.end());
                } else {
                    d.first = static_cast<uint32_t>(doc_.pairs_.size());
                    // A mapping's pending places alternate key and value. For example, 6 places
                    // give 3 pairs, starting at the current end of pairs_.
                    d.count = count / 2;
                    for (size_t i = open.first; i + 1 < pending_.size(); i += 2)
                        doc_.pairs_.push_back(YamlDocument::Pair{pending_[i], pending_[i + 1]});
                }
                // A block collection ends with its last item; a flow one after its bracket.
                d.end = open.flow ? end : count > 0 ? pending_.back().end : d.start;
                // Dropping the children puts pending_ back as it was at the collection's start.
                // The collection then becomes one child of its parent, or the root.
                pending_.resize(open.first);
                place(YamlDocument::Place{open.node, d.start, d.end, false});
                return true;
            }
            default: return true;
        }
    }

    // Moves the document out; the builder holds nothing useful afterwards.
    YamlDocument take_document() { return std::move(doc_); }
    YamlDocument::Unread unread() const { return unread_; }

private:
    static constexpr size_t MAX_STRINGS = 4 * YamlDocument::MAX_BYTES;

    // One collection between its start and end events, on the stack open_.
    struct Open {
        YamlDocument::Node node;
        size_t first;  // its items or keys and values in `pending_` from here
        bool flow;
    };

    // A new node; 0 when its anchor was written before.
    YamlDocument::Node add(YamlDocument::Kind kind, int style, const yaml_char_t* tag, const yaml_char_t* anchor,
                           uint32_t start) {
        YamlDocument::NodeData d;
        d.type = static_cast<unsigned char>(kind);
        d.style = static_cast<unsigned char>(style);
        d.start = start;
        d.end = start;
        if (tag) {
            const std::string_view t(reinterpret_cast<const char*>(tag));
            d.tag = static_cast<uint32_t>(doc_.strings_.size());
            d.tag_size = static_cast<uint32_t>(t.size());
            doc_.strings_.append(t);
        }
        doc_.nodes_.push_back(d);
        const YamlDocument::Node node = static_cast<YamlDocument::Node>(doc_.nodes_.size());
        if (anchor) {
            const std::string name(reinterpret_cast<const char*>(anchor));
            // (An anchor is known from its node's start on: an alias inside the node names it.)
            if (!anchors_.emplace(name, node).second) return 0;
            YamlDocument::NodeData& n = doc_.nodes_.back();
            n.anchor = static_cast<uint32_t>(doc_.strings_.size());
            n.anchor_size = static_cast<uint32_t>(name.size());
            doc_.strings_.append(name);
        }
        return node;
    }

    bool past_bounds() {
        unread_ = YamlDocument::Unread::PastBounds;
        return false;
    }

    // With no collection open, the place is the top node, so the last one placed becomes root_.
    void place(const YamlDocument::Place& p) {
        if (open_.empty()) doc_.root_ = p.node;
        else pending_.push_back(p);
    }

    CharacterOffsets offsets_;
    YamlDocument doc_;
    std::vector<Open> open_;
    std::vector<YamlDocument::Place> pending_;
    std::unordered_map<std::string, YamlDocument::Node> anchors_;
    size_t flow_depth_ = 0;
    int documents_ = 0;
    // Every false from take() that does not go through past_bounds() reports NotYaml.
    YamlDocument::Unread unread_ = YamlDocument::Unread::NotYaml;
};

// unread is PastBounds from the start, so the rejections before parsing report it. A parse error
// reports NotYaml, and a refused event reports the builder's reason.
std::optional<YamlDocument> YamlDocument::read(std::string_view text, Unread* why) {
    Unread unused;
    Unread& unread = why ? *why : unused;
    unread = Unread::PastBounds;
    if (text.size() > MAX_BYTES || directive_lines(text) > MAX_DIRECTIVES) return std::nullopt;
    yaml_parser_t parser;
    if (!yaml_parser_initialize(&parser)) return std::nullopt;
    yaml_parser_set_input_string(&parser, reinterpret_cast<const unsigned char*>(text.data()), text.size());
    YamlDocumentBuilder builder(text);
    bool read = true;
    // The loop ends after the stream end event or at the first failure. Each event is deleted,
    // even one that take() refused.
    for (bool more = true; more && read;) {
        yaml_event_t event;
        if (!yaml_parser_parse(&parser, &event)) {
            read = false;
            unread = Unread::NotYaml;
            break;
        }
        more = event.type != YAML_STREAM_END_EVENT;
        read = builder.take(event);
        if (!read) unread = builder.unread();
        yaml_event_delete(&event);
    }
    yaml_parser_delete(&parser);
    if (!read) return std::nullopt;
    return builder.take_document();
}

// Handles are 1-based, and 0 or any handle past the last node gives null, so each accessor below
// returns its empty value for them.
const YamlDocument::NodeData* YamlDocument::data(Node node) const {
    return node > 0 && static_cast<size_t>(node) <= nodes_.size() ? &nodes_[static_cast<size_t>(node) - 1] : nullptr;
}

YamlDocument::Kind YamlDocument::kind(Node node) const {
    const NodeData* d = data(node);
    if (!d) return Kind::Null;
    const Kind k = static_cast<Kind>(d->type);
    // Only untagged plain scalars can read as null: a quoted "null" or a tagged one stays a
    // Scalar.
    if (k == Kind::Scalar && d->style == YAML_PLAIN_SCALAR_STYLE && d->tag_size == 0 && plain_null_text(text(node)))
        return Kind::Null;
    return k;
}

bool YamlDocument::flow(Node node) const {
    const NodeData* d = data(node);
    if (!d) return false;
    if (static_cast<Kind>(d->type) == Kind::Sequence) return d->style == YAML_FLOW_SEQUENCE_STYLE;
    if (static_cast<Kind>(d->type) == Kind::Mapping) return d->style == YAML_FLOW_MAPPING_STYLE;
    return false;
}

std::string_view YamlDocument::text(Node node) const {
    const NodeData* d = data(node);
    if (!d || static_cast<Kind>(d->type) != Kind::Scalar) return {};
    return string_at(d->text, d->text_size);
}

bool YamlDocument::plain(Node node) const {
    const NodeData* d = data(node);
    return d && static_cast<Kind>(d->type) == Kind::Scalar && d->style == YAML_PLAIN_SCALAR_STYLE;
}

std::string_view YamlDocument::tag(Node node) const {
    const NodeData* d = data(node);
    return d ? string_at(d->tag, d->tag_size) : std::string_view();
}

std::string_view YamlDocument::anchor(Node node) const {
    const NodeData* d = data(node);
    return d ? string_at(d->anchor, d->anchor_size) : std::string_view();
}

size_t YamlDocument::start(Node node) const {
    const NodeData* d = data(node);
    return d ? d->start : 0;
}

size_t YamlDocument::end(Node node) const {
    const NodeData* d = data(node);
    return d ? d->end : 0;
}

std::span<const YamlDocument::Place> YamlDocument::items(Node node) const {
    const NodeData* d = data(node);
    if (!d || static_cast<Kind>(d->type) != Kind::Sequence) return {};
    return std::span<const Place>(items_).subspan(d->first, d->count);
}

std::span<const YamlDocument::Pair> YamlDocument::pairs(Node node) const {
    const NodeData* d = data(node);
    if (!d || static_cast<Kind>(d->type) != Kind::Mapping) return {};
    return std::span<const Pair>(pairs_).subspan(d->first, d->count);
}

// When a key repeats, the last matching pair wins. Keys must be untagged scalars of any style that
// do not read as null. Gives 0 when no key matches or `mapping` is not a mapping.
YamlDocument::Node YamlDocument::value_of(Node mapping, std::string_view key) const {
    Node found = 0;
    for (const Pair& pair : pairs(mapping))
        if (kind(pair.key.node) == Kind::Scalar && !tagged(pair.key.node) && text(pair.key.node) == key)
            found = pair.value.node;
    return found;
}

bool YamlDocument::Comparison::same(Node node, Node theirs) {
    if (differed_) return false;
    // The pairs still to compare, and every pair met so far, in this call or an earlier one (a
    // pair met again, or one being compared further up a loop of aliases, reads alike where the
    // rest does).
    todo_.assign(1, {node, theirs});
    auto reads_as_string = [](const YamlDocument& doc, Node n) {
        // A scalar reads as a string when it is quoted or block, tagged, or plain text that cannot
        // read as another type. So plain abc and quoted 'abc' are alike, but plain yes and quoted
        // 'yes' differ.
        return !doc.plain(n) || doc.tagged(n) || !plain_may_read_as_other_type(doc.text(n));
    };
    auto differs = [&] {
        differed_ = true;
        return false;
    };
    const YamlDocument& other = theirs_;
    while (!todo_.empty()) {
        const auto [a, b] = todo_.back();
        todo_.pop_back();
        if (!met_.insert(static_cast<uint64_t>(static_cast<uint32_t>(a)) << 32 | static_cast<uint32_t>(b)).second) continue;
        const Kind ka = mine_.kind(a), kb = other.kind(b);
        // Kinds are compared after null folding, and tags by their text as written.
        if (ka != kb || mine_.tag(a) != other.tag(b)) return differs();
        switch (ka) {
            case Kind::Null: break;
            case Kind::Scalar:
                if (mine_.text(a) != other.text(b)) return differs();
                if (mine_.plain(a) != other.plain(b) && !(reads_as_string(mine_, a) && reads_as_string(other, b)))
                    return differs();
                break;
            case Kind::Sequence: {
                const std::span<const Place> mine = mine_.items(a), others = other.items(b);
                if (mine.size() != others.size()) return differs();
                // Items are compared by position. Mapping pairs below are likewise matched by
                // position, not by key, so the same keys in another order differ.
                for (size_t i = 0; i < mine.size(); ++i) todo_.emplace_back(mine[i].node, others[i].node);
                break;
            }
            case Kind::Mapping: {
                const std::span<const Pair> mine = mine_.pairs(a), others = other.pairs(b);
                if (mine.size() != others.size()) return differs();
                for (size_t i = 0; i < mine.size(); ++i) {
                    todo_.emplace_back(mine[i].key.node, others[i].key.node);
                    todo_.emplace_back(mine[i].value.node, others[i].value.node);
                }
                break;
            }
        }
    }
    return true;
}
