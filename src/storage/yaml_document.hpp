#pragma once
// A YAML text read with libyaml into its node graph, and what the front matter needs of it: the
// pairs of its top map, each value's text, and a value written out in one canonical form so that
// two readings of a key can be compared. An alias is the node its anchor names (the same index).
#include <cstddef>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

struct yaml_document_s;

class YamlDocument {
public:
    enum class Kind : unsigned char { Null, Scalar, Sequence, Mapping };
    // A node by its index in the document; 0 is no node.
    using Node = int;

    // The text read as one YAML document; none when it is not YAML (a syntax error, a
    // character YAML does not allow, more than one document).
    static std::optional<YamlDocument> read(std::string_view text);

    YamlDocument(YamlDocument&& other) noexcept;
    YamlDocument& operator=(YamlDocument&& other) noexcept;
    YamlDocument(const YamlDocument&) = delete;
    YamlDocument& operator=(const YamlDocument&) = delete;
    ~YamlDocument();

    Node root() const;
    Kind kind(Node node) const;
    // A mapping written as indented lines (not a flow map in braces).
    bool block_mapping(Node node) const;
    // A scalar's text as read (quotes, escapes, folding and the block indicators undone).
    std::string_view text(Node node) const;
    // A scalar written bare (no quotes, no "|" or ">"), which YAML resolves to a type by its text.
    bool plain(Node node) const;
    // A node that carries an explicit YAML tag ("!x", "!!str").
    bool tagged(Node node) const;
    std::vector<Node> items(Node sequence) const;
    struct Pair {
        Node key;
        Node value;
    };
    std::vector<Pair> pairs(Node mapping) const;
    // The value of `key` in a mapping as a YAML reader takes it (the last pair of that key when
    // it is written more than once); 0 when there is none.
    Node value_of(Node mapping, std::string_view key) const;
    // How many places of the document hold the node (an alias is one more place).
    size_t uses(Node node) const;
    // The node in one canonical form: equal for two nodes that a YAML reader reads alike. None
    // when that form would pass `limit` bytes (aliases can nest a node in itself many times).
    std::optional<std::string> canonical(Node node, size_t limit = 64 * 1024) const;
    // Whether `node` and node `theirs` of `other` read alike, as their canonical forms would be
    // equal; a node that aliases share is compared once, so nested aliases cost no more than
    // the nodes written.
    bool same(Node node, const YamlDocument& other, Node theirs) const;

private:
    explicit YamlDocument(yaml_document_s* document) : document_(document) {}
    bool canonical_into(Node node, std::string& out, int depth, size_t limit) const;
    bool same_as(Node node, const YamlDocument& other, Node theirs, int depth,
                 std::set<std::pair<Node, Node>>& known) const;
    yaml_document_s* document_ = nullptr;
};
