#include "reverb/PositionViewModel.h"

#include "reverb/PositionAccessors.h"
#include "reverb/PositionRecord.h"
#include "reverb/QPackData.h"
#include "reverb/StateSchema.h"
#include "toolkit_multiwindow/INotifier.h"

#include <bit>
#include <stdexcept>
#include <utility>

namespace halvo::tarrow::view_model {

PositionViewModel::PositionViewModel(Toolkit::INotifier* notifier,
                                     std::shared_ptr<const data::QPackData> dataPack)
    : notifier(notifier), dataPack(std::move(dataPack)) {}

PositionViewModel::~PositionViewModel() {
    dataPack.reset();
    // Each handle leaves its node as it goes, so no broadcast can reach a half-destroyed listener.
    while (!channels.empty())
        channels.pop_back();
    position = ValueTree();
}

void PositionViewModel::setTree(const ValueTree& newPosition, std::uint64_t inputMask) {
    // A bound view model hears valueTreeRedirected here, which posts for the switch.
    position = newPosition;
    position.addListener(this);

    channels.clear();
    const int count = std::popcount(inputMask);
    for (int ordinal = 0; ordinal < count; ++ordinal) {
        const std::uint64_t bit = model::inputChannelBit(inputMask, static_cast<std::uint32_t>(ordinal));
        ValueTree channel = model::getChannel(position, bit);
        if (!channel.isValid())
            continue;
        channels.push_back(std::move(channel));
        channels.back().addListener(this);
    }
    postModelChanged();
}

void PositionViewModel::postModelChanged() {
    if (notifier != nullptr)
        notifier->postNotification(kImpulseModelChanged);
}

void PositionViewModel::valueTreePropertyChanged(ValueTree&, const std::string&) {
    postModelChanged();
}

void PositionViewModel::valueTreeChildAdded(ValueTree&, ValueTree&) {
    postModelChanged();
}

void PositionViewModel::valueTreeChildRemoved(ValueTree&, ValueTree&, std::int32_t) {
    postModelChanged();
}

void PositionViewModel::valueTreeRedirected(ValueTree&) {
    postModelChanged();
}

std::size_t PositionViewModel::numMicrophones() const {
    return dataPack != nullptr ? dataPack->getMicrophoneNames().size() : model::kNumMicrophones;
}

model::FloatMatrix PositionViewModel::getWetGainMatrix(std::uint64_t speakerBit,
                                                       std::uint64_t outputMask) const {
    return model::getReducedMatrix(position, model::ids::kWetGainMatrix, speakerBit, outputMask,
                                   numMicrophones());
}

model::FloatMatrix PositionViewModel::getDelayMatrix(std::uint64_t speakerBit,
                                                     std::uint64_t outputMask) const {
    return model::getReducedMatrix(position, model::ids::kDelayMatrix, speakerBit, outputMask,
                                   numMicrophones());
}

void PositionViewModel::setWetGainMatrix(const model::FloatMatrix& matrix, std::uint64_t speakerBit,
                                         std::uint64_t outputMask) {
    model::mergeReducedMatrix(position, model::ids::kWetGainMatrix, matrix, speakerBit, outputMask);
}

void PositionViewModel::setDelayMatrix(const model::FloatMatrix& matrix, std::uint64_t speakerBit,
                                       std::uint64_t outputMask) {
    model::mergeReducedMatrix(position, model::ids::kDelayMatrix, matrix, speakerBit, outputMask);
}

std::vector<double> PositionViewModel::getDryGainVector(std::uint64_t outputMask) const {
    return model::getDryGainVector(position, outputMask);
}

nlohmann::json PositionViewModel::toJson(std::uint64_t inputMask, std::uint64_t outputMask) const {
    if (dataPack == nullptr)
        throw std::logic_error("No data pack");
    return model::positionToJson(position, *dataPack, inputMask, outputMask);
}

void PositionViewModel::fromJson(const nlohmann::json& record, std::uint64_t inputMask,
                                 std::uint64_t outputMask) {
    model::positionFromJson(position, record, inputMask, outputMask);
}

} // namespace halvo::tarrow::view_model
