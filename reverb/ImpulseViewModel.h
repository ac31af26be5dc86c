#pragma once
// The editor's view of the listening positions: watches the position list, keeps one position
// view model per entry in list order, keeps the equaliser parameters bound to the current
// position, and posts ImpulseModelChanged to the editor for every change of the model. The
// script-facing calls of the editor's "impulse_vm" object land here.
//
// Main thread only, no lock, like the tree. Failures of the tree (a value of the wrong kind in a
// loaded state) never leave a tree callback or a script-facing call: they are logged and the
// model keeps what it had. The plug-in drives it in two orders:
//   attachPositionList: whenever the data model's position list is set up or replaced;
//   setChannelConfiguration: whenever the channel configuration changes.

#include "reverb/PositionViewModel.h"
#include "value/ValueTree.h"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Toolkit {
class INotifier;
}

namespace halvo::tarrow {
class EQParameterWrapper;
namespace data {
class QPackData;
}
} // namespace halvo::tarrow

namespace halvo::tarrow::view_model {

class ImpulseViewModel : public ValueTree::Listener {
  public:
    static constexpr int kImpulseModelChanged = PositionViewModel::kImpulseModelChanged;

    // Nothing is bound yet: no position list, no positions, both masks 0. The export folder
    // starts at the user's application-support folder.
    ImpulseViewModel(Toolkit::INotifier* notifier, std::shared_ptr<const data::QPackData> dataPack,
                     EQParameterWrapper* eqWrapper);
    ~ImpulseViewModel() override;
    ImpulseViewModel(const ImpulseViewModel&) = delete;
    ImpulseViewModel& operator=(const ImpulseViewModel&) = delete;

    // Listens to `positionList`, binds the equaliser to its current position and rebuilds the
    // position view models. Each step runs even when the one before failed; false when any did.
    bool attachPositionList(const ValueTree& positionList);
    // Takes the new masks, re-binds the equaliser and, when a mask changed, rebuilds the position
    // view models. False when a step failed. Before a list is attached it only takes the masks.
    bool setChannelConfiguration(std::uint64_t inputMask, std::uint64_t outputMask);

    // The steps themselves. They throw what the tree throws (std::bad_variant_access for a
    // missing or non-integer "currentPositionIndex", "Channel not part of configuration!").
    void bindCurrentPosition();
    // Always posts ImpulseModelChanged once more on leaving, also by an exception.
    void rebuildPositions();

    void valueTreePropertyChanged(ValueTree& tree, const std::string& name) override;
    void valueTreeChildAdded(ValueTree& parent, ValueTree& child) override;
    void valueTreeChildRemoved(ValueTree& parent, ValueTree& child, std::int32_t index) override;
    void valueTreeRedirected(ValueTree& tree) override;

    // Script-facing calls. A position index is checked against the list; a call that cannot be
    // carried out is logged and answers false (or null, or -1) with the model unchanged, except
    // that a record write that fails part-way keeps what it wrote before the failure.
    bool addPosition();
    bool removePosition(std::int32_t index);
    // -1 (no current position) or an index of the list.
    bool setCurrentPositionIndex(std::int32_t index);
    // -1 when there is no readable index.
    std::int32_t getCurrentPositionIndex() const;
    nlohmann::json getPositionDTO(std::int32_t index) const;
    bool setPositionDTO(std::int32_t index, const nlohmann::json& record);

    const ValueTree& getTree() const { return tree; }
    std::size_t getNumPositions() const { return positions.size(); }
    // Null for an index without a view model.
    PositionViewModel* getPositionViewModel(std::int32_t index) const;
    std::uint64_t getInputMask() const { return inputMask; }
    std::uint64_t getOutputMask() const { return outputMask; }
    // Null only for a model made without one (tests).
    const std::shared_ptr<const data::QPackData>& getDataPack() const { return dataPack; }
    const std::string& getExportFolder() const { return exportFolder; }
    void setExportFolder(std::string folder) { exportFolder = std::move(folder); }

  private:
    void postModelChanged();
    std::unique_ptr<PositionViewModel> makePositionViewModel();
    bool isInList(const ValueTree& position) const;
    void rebindAfterRemoval();
    void dropDetachedBinding();
    // Whether the equaliser is bound to a position that is no longer an entry of the list.
    bool bindingDetached() const;

    Toolkit::INotifier* notifier;
    ValueTree tree;
    std::vector<std::unique_ptr<PositionViewModel>> positions; // stable addresses: they listen
    std::uint64_t inputMask = 0;
    std::uint64_t outputMask = 0;
    std::shared_ptr<const data::QPackData> dataPack;
    std::string exportFolder;
    EQParameterWrapper* eqWrapper;
};

} // namespace halvo::tarrow::view_model
