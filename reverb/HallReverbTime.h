#pragma once
// The reverb time of the hall's recordings in their middle band. A Reverb Time of this many
// seconds plays the impulses unstretched (any other stretches them by its ratio to it), it is the
// parameter's default, and the hall generator synthesises its recordings to decay in it.

namespace halvo::tarrow {

inline constexpr double kHallReverbTime = 1.8;

} // namespace halvo::tarrow
