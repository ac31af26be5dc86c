#include "reverb/ImpulseViewModel.h"

#include "platform/SystemFolders.h"
#include "reverb/EQParameterWrapper.h"
#include "reverb/PositionList.h"
#include "reverb/StateSchema.h"
#include "toolkit_multiwindow/HostCallGuard.h"
#include "toolkit_multiwindow/INotifier.h"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <cstddef>
#include <utility>

namespace halvo::tarrow::view_model {

namespace {

constexpr char kOwner[] = "ImpulseViewModel";
constexpr char kGuardPrefix[] = "ImpulseViewModel::";

template <typename Fn> bool guarded(const char* operation, Fn&& fn) noexcept {
    return Toolkit::guarded(kGuardPrefix, operation, std::forward<Fn>(fn));
}

std::string startingExportFolder() noexcept {
    try {
        return Toolkit::fileSystemPath(Toolkit::userAppDataFolder());
    } catch (...) {
        return {}; // a folder the file system cannot name: the dialog starts wherever it likes
    }
}

bool isEntry(const ValueTree& node) {
    return node.isValid() && node.getType() == model::ids::kInputConfigImpulse;
}

// Entries before list position `end`: the ordinal of the view model for the entry at `end`.
std::size_t entriesBefore(const ValueTree& list, std::int32_t end) {
    std::size_t count = 0;
    for (std::int32_t i = 0; i < end && i < list.getNumChildren(); ++i)
        count += isEntry(list.getChild(i)) ? 1 : 0;
    return count;
}

// Restores the "post once more on leaving" promise also when a step throws.
class PostOnExit {
  public:
    explicit PostOnExit(Toolkit::INotifier* notifier) : notifier(notifier) {}
    ~PostOnExit() {
        if (notifier != nullptr)
            notifier->postNotification(ImpulseViewModel::kImpulseModelChanged);
    }
    PostOnExit(const PostOnExit&) = delete;
    PostOnExit& operator=(const PostOnExit&) = delete;

  private:
    Toolkit::INotifier* notifier;
};

} // namespace

ImpulseViewModel::ImpulseViewModel(Toolkit::INotifier* notifier,
                                   std::shared_ptr<const data::QPackData> dataPack,
                                   EQParameterWrapper* eqWrapper)
    : notifier(notifier), dataPack(std::move(dataPack)), exportFolder(startingExportFolder()),
      eqWrapper(eqWrapper) {}

ImpulseViewModel::~ImpulseViewModel() {
    while (!positions.empty())
        positions.pop_back();
    dataPack.reset();
    tree = ValueTree(); // leaves the node; nobody is told, as we have no listeners left to tell
}

bool ImpulseViewModel::attachPositionList(const ValueTree& positionList) {
    // Copy assignment keeps our registration and moves it to the new node.
    tree = positionList;
    tree.addListener(this);
    bool ok = guarded("bindCurrentPosition", [this] { bindCurrentPosition(); });
    // A binding left in the data model that was replaced would take edits nobody sees.
    ok = guarded("attachPositionList", [this] { dropDetachedBinding(); }) && ok;
    ok = guarded("rebuildPositions", [this] { rebuildPositions(); }) && ok;
    return ok;
}

bool ImpulseViewModel::setChannelConfiguration(std::uint64_t newInputMask, std::uint64_t newOutputMask) {
    const bool changed = newInputMask != inputMask || newOutputMask != outputMask;
    inputMask = newInputMask;
    outputMask = newOutputMask;
    if (!tree.isValid())
        return true; // nothing to bind or mirror until a position list is attached
    bool ok = guarded("bindCurrentPosition", [this] { bindCurrentPosition(); });
    if (changed)
        ok = guarded("rebuildPositions", [this] { rebuildPositions(); }) && ok;
    return ok;
}

void ImpulseViewModel::bindCurrentPosition() {
    const ValueTree position = model::getPosition(tree, model::readCurrentPositionIndex(tree));
    if (eqWrapper != nullptr)
        eqWrapper->bindPosition(position);
}

void ImpulseViewModel::rebuildPositions() {
    const PostOnExit post(notifier);
    while (!positions.empty())
        positions.pop_back();
    for (const ValueTree& position : model::getPositionTrees(tree)) {
        positions.push_back(makePositionViewModel());
        positions.back()->setTree(position, inputMask);
    }
}

void ImpulseViewModel::valueTreePropertyChanged(ValueTree&, const std::string& name) {
    if (name == model::ids::kCurrentPositionIndex)
        guarded("valueTreePropertyChanged", [this] { bindCurrentPosition(); });
    postModelChanged();
}

void ImpulseViewModel::valueTreeChildAdded(ValueTree& parent, ValueTree& child) {
    guarded("valueTreeChildAdded", [&] {
        if (!isEntry(child))
            return;
        // Entries are appended, but the view model goes where the entry went, so that the mirror
        // holds even for an insertion.
        std::size_t ordinal = positions.size();
        for (std::int32_t i = 0; i < parent.getNumChildren(); ++i) {
            if (parent.getChild(i) == child) {
                ordinal = std::min(entriesBefore(parent, i), positions.size());
                break;
            }
        }
        PositionViewModel& added = **positions.insert(
            positions.begin() + static_cast<std::ptrdiff_t>(ordinal), makePositionViewModel());
        added.setTree(child.getChild(0), inputMask);
    });
    postModelChanged();
}

void ImpulseViewModel::valueTreeChildRemoved(ValueTree& parent, ValueTree& child, std::int32_t index) {
    guarded("valueTreeChildRemoved", [&] {
        if (!isEntry(child))
            return;
        const std::size_t ordinal = entriesBefore(parent, index);
        if (ordinal < positions.size())
            positions.erase(positions.begin() + static_cast<std::ptrdiff_t>(ordinal));
    });
    guarded("valueTreeChildRemoved", [this] { rebindAfterRemoval(); });
    postModelChanged();
}

void ImpulseViewModel::valueTreeRedirected(ValueTree&) {
    postModelChanged();
}

void ImpulseViewModel::rebindAfterRemoval() {
    if (!bindingDetached())
        return;
    // The bound entry went. The list's index is mended after the removal: when the current entry
    // went and others followed it, the index is left as it is and already names the entry that
    // moved up, so no index change would re-bind; when it was the last entry, the index is
    // clamped and that change re-binds. Until then nothing may stay bound to the detached node.
    try {
        const ValueTree position = model::getPosition(tree, model::readCurrentPositionIndex(tree));
        if (!position.isValid()) {
            eqWrapper->unbind();
            return;
        }
        eqWrapper->bindPosition(position);
    } catch (...) {
        eqWrapper->unbind();
        throw;
    }
}

void ImpulseViewModel::dropDetachedBinding() {
    if (bindingDetached())
        eqWrapper->unbind();
}

bool ImpulseViewModel::bindingDetached() const {
    return eqWrapper != nullptr && eqWrapper->getPosition().isValid() && !isInList(eqWrapper->getPosition());
}

bool ImpulseViewModel::isInList(const ValueTree& position) const {
    for (std::int32_t i = 0; i < tree.getNumChildren(); ++i)
        if (tree.getChild(i).getChild(0) == position)
            return true;
    return false;
}

bool ImpulseViewModel::addPosition() {
    return guarded("addPosition", [this] { model::appendPosition(tree); });
}

bool ImpulseViewModel::removePosition(std::int32_t index) {
    if (index < 0 || index >= tree.getNumChildren()) {
        spdlog::error("{}::removePosition: no position at index {}", kOwner, index);
        return false;
    }
    if (tree.getNumChildren() == 1)
        return false; // the last position is never removed
    return guarded("removePosition", [&] { model::removePositionAt(tree, index); });
}

bool ImpulseViewModel::setCurrentPositionIndex(std::int32_t index) {
    if (index < model::kNoPosition || index >= tree.getNumChildren()) {
        spdlog::error("{}::setCurrentPositionIndex: no position at index {}", kOwner, index);
        return false;
    }
    return guarded("setCurrentPositionIndex", [&] { model::writeCurrentPositionIndex(tree, index); });
}

std::int32_t ImpulseViewModel::getCurrentPositionIndex() const {
    std::int32_t index = model::kNoPosition;
    guarded("getCurrentPositionIndex", [&] { index = model::readCurrentPositionIndex(tree); });
    return index;
}

nlohmann::json ImpulseViewModel::getPositionDTO(std::int32_t index) const {
    const PositionViewModel* position = getPositionViewModel(index);
    if (position == nullptr || !position->getTree().isValid()) {
        spdlog::error("{}::getPositionDTO: no position at index {}", kOwner, index);
        return nullptr;
    }
    nlohmann::json record;
    // The plug-in works with Left and Right whatever the bus: a mono bus is processed as stereo.
    if (!guarded("getPositionDTO", [&] { record = position->toJson(model::kStereoInput, outputMask); }))
        return nullptr;
    return record;
}

bool ImpulseViewModel::setPositionDTO(std::int32_t index, const nlohmann::json& record) {
    PositionViewModel* position = getPositionViewModel(index);
    if (position == nullptr || !position->getTree().isValid()) {
        spdlog::error("{}::setPositionDTO: no position at index {}", kOwner, index);
        return false;
    }
    return guarded("setPositionDTO", [&] { position->fromJson(record, model::kStereoInput, outputMask); });
}

PositionViewModel* ImpulseViewModel::getPositionViewModel(std::int32_t index) const {
    if (index < 0 || static_cast<std::size_t>(index) >= positions.size())
        return nullptr;
    return positions[static_cast<std::size_t>(index)].get();
}

void ImpulseViewModel::postModelChanged() {
    if (notifier != nullptr)
        notifier->postNotification(kImpulseModelChanged);
}

std::unique_ptr<PositionViewModel> ImpulseViewModel::makePositionViewModel() {
    return std::make_unique<PositionViewModel>(notifier, dataPack);
}

} // namespace halvo::tarrow::view_model
