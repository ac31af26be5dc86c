#pragma once
// Watches one listening position (its stereo variant node) and the channel strips of the input
// configuration, and tells the editor about every change in them. It is also the position as the
// editor sees it through the output speakers in use: reduced matrices and dry gains, and the
// exchange record.
//
// Main thread only, no lock, like the tree. Owned by the impulse view model, one per position.

#include "reverb/OutputSpeakerViews.h"
#include "value/ValueTree.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Toolkit {
class INotifier;
}

namespace halvo::tarrow::data {
class QPackData;
}

namespace halvo::tarrow::view_model {

class PositionViewModel : public ValueTree::Listener {
  public:
    // The notification the editor receives for any change of the impulse model.
    static constexpr int kImpulseModelChanged = 0;

    PositionViewModel(Toolkit::INotifier* notifier, std::shared_ptr<const data::QPackData> dataPack);
    ~PositionViewModel() override;
    PositionViewModel(const PositionViewModel&) = delete;
    PositionViewModel& operator=(const PositionViewModel&) = delete;

    // Listens to `position` and to its strip of every input channel of `inputMask` (a strip the
    // position lacks is skipped). Throws std::runtime_error("Channel not part of configuration!")
    // for a mask with a bit at 51 or above; the strips taken before it stay.
    void setTree(const ValueTree& position, std::uint64_t inputMask);

    void postModelChanged();

    void valueTreePropertyChanged(ValueTree& tree, const std::string& name) override;
    void valueTreeChildAdded(ValueTree& parent, ValueTree& child) override;
    void valueTreeChildRemoved(ValueTree& parent, ValueTree& child, std::int32_t index) override;
    void valueTreeRedirected(ValueTree& tree) override;

    const ValueTree& getTree() const { return position; }
    const std::vector<ValueTree>& getChannels() const { return channels; }

    // The strip for `speakerBit` seen through the output speakers of `outputMask`: one row per
    // microphone of the data pack, one column per output speaker. Stored cells the matrix lacks
    // read as 0 and are never written; a missing strip or matrix throws std::bad_variant_access.
    model::FloatMatrix getWetGainMatrix(std::uint64_t speakerBit, std::uint64_t outputMask) const;
    model::FloatMatrix getDelayMatrix(std::uint64_t speakerBit, std::uint64_t outputMask) const;
    void setWetGainMatrix(const model::FloatMatrix& matrix, std::uint64_t speakerBit,
                          std::uint64_t outputMask);
    void setDelayMatrix(const model::FloatMatrix& matrix, std::uint64_t speakerBit, std::uint64_t outputMask);
    std::vector<double> getDryGainVector(std::uint64_t outputMask) const;

    // The exchange record of this position, and a record written back into it. A type error of
    // the record travels out (nlohmann::json::type_error); what was written before it stays.
    nlohmann::json toJson(std::uint64_t inputMask, std::uint64_t outputMask) const;
    void fromJson(const nlohmann::json& record, std::uint64_t inputMask, std::uint64_t outputMask);

  private:
    std::size_t numMicrophones() const;

    Toolkit::INotifier* notifier;
    ValueTree position;
    std::vector<ValueTree> channels;
    std::shared_ptr<const data::QPackData> dataPack;
};

} // namespace halvo::tarrow::view_model
