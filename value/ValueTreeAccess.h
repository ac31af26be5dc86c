#pragma once
// The tree archives' door into the tree: they read every property of a node and build nodes
// without the checks and callbacks of the public operations.

#include "value/ValueTree.h"
#include "value/ValueVariant.h"

#include <map>
#include <string>

namespace halvo {

class ValueTreeAccess {
  public:
    // The current value of every property, in name order; empty for an invalid tree.
    static std::map<std::string, ValueVariant> readProperties(const ValueTree& tree);

    // A new node of any type (an empty one too) holding the given properties. Nobody is told.
    static ValueTree makeNode(const std::string& type, const std::map<std::string, ValueVariant>& properties);

    // Points `target` at the node of `loaded` (or makes it invalid). The target keeps its
    // listeners, which are not told.
    static void replaceQuietly(ValueTree& target, const ValueTree& loaded);
};

} // namespace halvo
