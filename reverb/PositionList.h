#pragma once
// Operations on the position list (the "tarrow" node): the current position index and the
// entries, one per listening position. Handles are taken by value where the operation writes,
// since a handle only points at its node. Main thread only.
//
// Failures: reading "currentPositionIndex" when it is missing or not an int throws
// std::bad_variant_access, as any read of a value of the wrong kind does.

#include "value/ValueTree.h"

#include <cstdint>
#include <vector>

namespace halvo::tarrow::model {

// The data model's "tarrow" child; when there is none it is appended, the root's "version" is set
// to 1 and the new list's index to none. Invalid for an invalid data model.
ValueTree ensurePositionList(ValueTree dataModel);

void resetCurrentPositionIndex(ValueTree list);
std::int32_t readCurrentPositionIndex(const ValueTree& list);
// No range check: -1 and indices past the end both mean "no current position" to the readers.
void writeCurrentPositionIndex(ValueTree list, std::int32_t index);

// Appends a new entry (stereo and mono variants with default strips); the first one becomes the
// current position.
void appendPosition(ValueTree list);

// Removes one entry, but never the last one. The current index keeps naming the same position
// when an earlier entry goes, and is clamped into the list when the current entry goes.
void removePositionAt(ValueTree list, std::int32_t index);

// The tree's own child removal: nothing for an invalid node or an index out of range.
void removeChildAt(ValueTree node, std::int32_t index);

// Child 0 (the stereo variant) of the index-th entry; invalid when there is no such entry or the
// entry is empty. The entry's type is not checked.
ValueTree getPosition(const ValueTree& list, std::int32_t index);

// Child 0 of every "inputConfigImpulse" entry in order (invalid for an empty entry).
std::vector<ValueTree> getPositionTrees(const ValueTree& list);

} // namespace halvo::tarrow::model
