#include "reverb/PositionList.h"

#include "reverb/PositionBuilder.h"
#include "reverb/StateSchema.h"

#include <variant>

namespace halvo::tarrow::model {

ValueTree ensurePositionList(ValueTree dataModel) {
    if (!dataModel.isValid())
        return {};
    ValueTree list = dataModel.getChildWithType(ids::kTarrow);
    if (list.isValid())
        return list;
    list = ValueTree(ids::kTarrow);
    dataModel.addChild(list, -1);
    dataModel.setProperty(ids::kVersion, kDataModelVersion);
    resetCurrentPositionIndex(list);
    return list;
}

void resetCurrentPositionIndex(ValueTree list) {
    list.setProperty(ids::kCurrentPositionIndex, kNoPosition);
}

std::int32_t readCurrentPositionIndex(const ValueTree& list) {
    return std::get<std::int32_t>(list.getProperty(ids::kCurrentPositionIndex));
}

void writeCurrentPositionIndex(ValueTree list, std::int32_t index) {
    list.setProperty(ids::kCurrentPositionIndex, index);
}

void appendPosition(ValueTree list) {
    // Checked first so that a list without an index is refused unchanged; read again after the
    // append, since a listener of the new child may already have chosen a position.
    readCurrentPositionIndex(list);
    list.addChild(buildPositionEntry(), -1);
    if (readCurrentPositionIndex(list) == kNoPosition && list.getNumChildren() > 0)
        writeCurrentPositionIndex(list, 0);
}

void removePositionAt(ValueTree list, std::int32_t index) {
    const std::int32_t count = list.getNumChildren();
    if (list.isValid() && count == 1)
        return;
    // Read before removing, so that a list without an index is refused unchanged.
    const std::int32_t before = readCurrentPositionIndex(list);
    const bool removes = index >= 0 && index < count;
    removeChildAt(list, index);
    // A listener of the removal may have chosen a position itself; that choice is only clamped.
    std::int32_t current = readCurrentPositionIndex(list);
    const std::int32_t left = list.getNumChildren();
    if (removes && current == before && index < current)
        --current;
    if (current >= left)
        current = left - 1;
    writeCurrentPositionIndex(list, current);
}

void removeChildAt(ValueTree node, std::int32_t index) {
    node.removeChildAt(index);
}

ValueTree getPosition(const ValueTree& list, std::int32_t index) {
    if (!list.isValid() || index < 0 || index >= list.getNumChildren())
        return {};
    return list.getChild(index).getChild(0);
}

std::vector<ValueTree> getPositionTrees(const ValueTree& list) {
    std::vector<ValueTree> trees;
    for (std::int32_t i = 0; i < list.getNumChildren(); ++i) {
        const ValueTree entry = list.getChild(i);
        if (entry.getType() == ids::kInputConfigImpulse)
            trees.push_back(entry.getChild(0));
    }
    return trees;
}

} // namespace halvo::tarrow::model
