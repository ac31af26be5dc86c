#pragma once
// The plug-in's host-time request answered from the AAX transport. Runs on the render thread
// inside the plug-in's process call: no allocation, no lock.

#include "toolkit_multiwindow/HostTimeInfo.h"

class AAX_ITransport;

namespace halvo::aax {

// project time, tempo, bar position, cycle and time signature valid
inline constexpr std::uint32_t kHostTimeValidFields = 0x3E00;
inline constexpr std::uint32_t kHostTimePlaying = 2;
inline constexpr std::uint32_t kHostTimeCycleActive = 4;
inline constexpr double kDefaultTempo = 120.0;
inline constexpr std::uint32_t kDefaultTicksPerQuarter = 960000;

// Fills the fields the transport knows; without a transport (before the first render call) the
// defaults: positions 0, 120 beats per minute, 4/4, 25 frames per second. Fields that divide by
// the tempo or the ticks per quarter note stay 0 when those are not positive. Other fields are
// left as they were.
void fillAaxHostTime(Toolkit::HostTimeInfo& info, const AAX_ITransport* transport,
                     double sampleRate) noexcept;

} // namespace halvo::aax
