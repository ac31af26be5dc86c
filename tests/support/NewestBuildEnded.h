#pragma once

namespace halvo::test {

// Whether every build a faded processor's feeder was asked for has ended, so that the next block
// takes the newest without waiting (also true before the first).
template <typename Feeder> bool newestBuildEnded(const Feeder& feeder) noexcept {
    return feeder.getEndedGeneration() >= feeder.getRequestedGeneration();
}

} // namespace halvo::test
