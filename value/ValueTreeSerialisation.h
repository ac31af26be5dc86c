#pragma once
// The stored forms of the data model tree: the binary archive that travels (base64-encoded) in
// the host's state chunk, and the JSON form that is only read.
//
// Binary layout of one node, integers little-endian, lengths and counts u64: valid u8 (0: an
// invalid tree, nothing follows), type, property count, properties in name order (name, i32
// alternative index, payload), child count, children. There is no header: a chunk starts with
// the root node.
//
// Loading builds the whole tree aside and only then points the handle at it: a failed load
// leaves the handle as it was. Stored data is untrusted, so the loaders never size anything by a
// count they read (a count beyond the data ends in a read failure, not in an allocation) and they
// refuse trees nested deeper than kMaxValueTreeNesting nodes or values nested deeper than
// kMaxValueTreeNesting arrays.

#include <cstddef>
#include <string_view>

namespace cereal {
class BinaryOutputArchive;
class BinaryInputArchive;
class JSONInputArchive;
} // namespace cereal

namespace halvo {

class ValueTree;

inline constexpr int kMaxValueTreeNesting = 64;
// Nesting of arrays and objects that a JSON text may have before the archive sees it: above the
// deepest tree the caps above admit (two levels per node, three per value array, about 330).
inline constexpr int kMaxValueTreeJsonNesting = 512;

void saveValueTree(const ValueTree& tree, cereal::BinaryOutputArchive& archive);

// Throws cereal::Exception for truncated data, an unknown alternative index or too deep a nesting;
// `tree` is then unchanged. On success its listeners are not told.
void loadValueTree(ValueTree& tree, cereal::BinaryInputArchive& archive);

// The archive must be positioned at a node object, e.g. after startNode() on the first member of
// the top-level object. Node members are found by name: "valid", "type", "properties" (objects
// {"key", "value"}), "children"; a value is {"index", "data"}, array elements {"vectorType": value}.
// Throws cereal::Exception for a missing member, an unknown index or too deep a nesting, and its
// subclass cereal::RapidJSONException for a member of the wrong kind; `tree` is then unchanged.
void loadValueTreeJson(ValueTree& tree, cereal::JSONInputArchive& archive);

// The whole text: a JSON object whose first member is the root node. Untrusted texts come this
// way: the text is checked (strict JSON, at most kMaxValueTreeJsonNesting deep) before the archive
// parses it, and the archive gets it with its numbers rewritten in their plain shortest form.
// Throws cereal::Exception for a refused text, as for a bad tree; `tree` is then unchanged.
void loadValueTreeJson(ValueTree& tree, std::string_view text);

} // namespace halvo
