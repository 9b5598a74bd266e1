#pragma once
// A YAML text read with libyaml's event parser into a node graph of its own: each node with its
// text, style, tag and anchor, and where it is written in the text (byte offsets), so that a
// writer can change one value in place and leave every other byte as it was. An alias is the
// node its anchor names (the same index); where each alias stands is listed apart.
//
// What a text may cost the library is bounded before and while it is read: a text larger than
// MAX_BYTES, with more than MAX_DIRECTIVES directive lines, or nesting deeper than MAX_DEPTH is
// not read (libyaml's scanner costs time growing with the square of the depth of nested flow
// collections, and with the square of the count of directives).
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

class YamlDocument {
public:
    enum class Kind : unsigned char { Null, Scalar, Sequence, Mapping };
    // A node by its index in the document; 0 is no node.
    using Node = int;

    static constexpr size_t MAX_BYTES = size_t{1} << 20;
    static constexpr size_t MAX_DEPTH = 64;
    static constexpr size_t MAX_DIRECTIVES = 16;

    // Where a node stands in the text: written there (its anchor and tag included), or named
    // there by an alias. (Offsets are kept in 32 bits: a text read is at most MAX_BYTES long.)
    struct Place {
        Node node = 0;
        uint32_t start = 0;
        uint32_t end = 0;
        bool alias = false;
    };
    struct Pair {
        Place key;
        Place value;
    };
    // An alias in the text: the node it names and where it stands, inside brackets or braces
    // (`in_flow`) or not.
    struct Alias {
        Node target = 0;
        uint32_t start = 0;
        uint32_t end = 0;
        bool in_flow = false;
    };

    // Why a text was not read: it is not one YAML document (a syntax error, a character YAML
    // does not allow, an alias of no anchor, an anchor written twice, more than one document),
    // or it costs more than the bounds above (what YAML would make of it is not known).
    enum class Unread : unsigned char { NotYaml, PastBounds };

    // The text read as one YAML document; none when it is not read (`why` says why).
    static std::optional<YamlDocument> read(std::string_view text, Unread* why = nullptr);

    Node root() const { return root_; }
    Kind kind(Node node) const;
    // A collection written in brackets or braces.
    bool flow(Node node) const;
    // A mapping written as indented lines (not a flow map in braces).
    bool block_mapping(Node node) const { return kind(node) == Kind::Mapping && !flow(node); }
    // A scalar's text as read (quotes, escapes, folding and the block indicators undone).
    std::string_view text(Node node) const;
    // A scalar written bare (no quotes, no "|" or ">"), which YAML resolves to a type by its text.
    bool plain(Node node) const;
    // A node that carries an explicit YAML tag ("!x", "!!str"), and that tag as libyaml names it.
    bool tagged(Node node) const { return !tag(node).empty(); }
    std::string_view tag(Node node) const;
    std::string_view anchor(Node node) const;
    // Where the node is written: from its anchor or tag (or its first character) to its end
    // (after the closing bracket of a flow collection, after the last item of a block one).
    size_t start(Node node) const;
    size_t end(Node node) const;
    std::span<const Place> items(Node sequence) const;
    std::span<const Pair> pairs(Node mapping) const;
    const std::vector<Alias>& aliases() const { return aliases_; }
    // The value of `key` in a mapping as a YAML reader takes it (the last pair of that key when
    // it is written more than once); 0 when there is none.
    Node value_of(Node mapping, std::string_view key) const;
    // Nodes of one document compared with nodes of another, each pair of nodes once over every
    // comparison made through it: aliases nested many times over, or a chain of aliases each
    // naming the one before, cost no more than the nodes written, however many of their pairs
    // are compared. (A pair met before reads alike: a comparison that finds a difference is the
    // last one made through it.)
    class Comparison {
    public:
        Comparison(const YamlDocument& mine, const YamlDocument& theirs) : mine_(mine), theirs_(theirs) {}
        // Whether `node` (of the first document) and `theirs` (of the second) read alike: the same
        // kinds, tags and texts all the way down, where a bare text that YAML reads as a string and
        // a quoted one are alike.
        bool same(Node node, Node theirs);
        // The pairs of nodes compared so far.
        size_t compared() const { return met_.size(); }

    private:
        const YamlDocument& mine_;
        const YamlDocument& theirs_;
        std::vector<std::pair<Node, Node>> todo_;
        std::unordered_set<uint64_t> met_;
        bool differed_ = false;
    };

private:
    friend class YamlDocumentBuilder;
    struct NodeData {
        unsigned char type = 0;   // Kind, Null not used
        unsigned char style = 0;  // libyaml's scalar, sequence or mapping style
        uint32_t tag = 0, tag_size = 0;        // in `strings_`
        uint32_t anchor = 0, anchor_size = 0;  // in `strings_`
        uint32_t text = 0, text_size = 0;      // in `strings_`
        uint32_t start = 0, end = 0;
        uint32_t first = 0, count = 0;  // items in `items_`, or pairs in `pairs_`
    };
    const NodeData* data(Node node) const;
    std::string_view string_at(size_t offset, size_t size) const { return std::string_view(strings_).substr(offset, size); }

    std::vector<NodeData> nodes_;
    std::vector<Place> items_;
    std::vector<Pair> pairs_;
    std::vector<Alias> aliases_;
    std::string strings_;
    Node root_ = 0;
};

// Whether a bare text is one that YAML readers may take for something other than a string: a
// boolean or null (YAML 1.1 and 1.2 words), a number in any of its forms, a date or time, a
// merge key. (More texts than YAML reads so are counted in, never fewer.)
bool plain_may_read_as_other_type(std::string_view text);
// A bare text that YAML reads as null: nothing, "~" or the word null.
bool plain_null_text(std::string_view text);
