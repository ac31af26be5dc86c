#include "reverb/SameBandsMemo.h"

#include "reverb/EQParameterWrapper.h"

namespace halvo::tarrow {

bool SameBandsMemo::same(std::int32_t index, const ValueTree& position, const ValueTree& original) {
    const std::uint64_t positionStamp = position.getPropertyStamp();
    const std::uint64_t originalStamp = original.getPropertyStamp();
    if (index < 0 || positionStamp == 0 || originalStamp == 0)
        return EQParameterWrapper::sameBands(position, original);
    const auto slot = static_cast<std::size_t>(index);
    if (slot >= answers.size())
        answers.resize(slot + 1);
    Answer& answer = answers[slot];
    if (answer.position != positionStamp || answer.original != originalStamp)
        answer = {positionStamp, originalStamp, EQParameterWrapper::sameBands(position, original)};
    return answer.same;
}

} // namespace halvo::tarrow
