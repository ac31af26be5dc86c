#pragma once
// Remembers, per listening position, whether its bands were the preset's, for as long as neither
// node's properties change: a save or a load compares every position with the preset's, and all
// but the few a user edited are the same as last time.
//
// Main thread only, like the tree.

#include "value/ValueTree.h"

#include <cstdint>
#include <vector>

namespace halvo::tarrow {

class SameBandsMemo {
  public:
    // EQParameterWrapper::sameBands(position, original), compared again only when either node's
    // properties have changed since it was last asked for this index.
    bool same(std::int32_t index, const ValueTree& position, const ValueTree& original);

  private:
    struct Answer {
        std::uint64_t position = 0;
        std::uint64_t original = 0;
        bool same = false;
    };
    std::vector<Answer> answers;
};

} // namespace halvo::tarrow
