#pragma once
// Host events and hidden controller parameters as the plug-in's MIDI event records. Real-time
// safe: no allocation, no exception.

#include "platform/vst3/IEditController.h"
#include "toolkit_multiwindow/MidiEvent.h"

#include <cstdint>

namespace halvo::vst3 {

class Vst3MidiConversion {
  public:
    // The vendor event type ("VE") passed through as a vendor record.
    static constexpr Steinberg::uint16 kVendorEventType = 0x5645;

    // x × 127 rounded to nearest (ties to even) and clamped to 0..127; NaN gives 0.
    static std::uint8_t toSevenBits(double x) noexcept;
    // x × 16383 rounded and clamped likewise to 0..16383.
    static std::uint16_t toFourteenBits(double x) noexcept;

    // A zeroed record for the event's bus and offset, filled by type; false for types that are
    // not passed on.
    static bool convertEvent(const Steinberg::Vst::Event& event, Toolkit::MidiEvent& record) noexcept;

    // A short message record at a sample offset.
    static Toolkit::MidiEvent shortMessage(std::int32_t bus, std::int32_t offset, std::uint8_t status,
                                           std::uint8_t data1, std::uint8_t data2) noexcept;
    // Controller 0..127 is a control change, 128 channel pressure, 129 pitch bend.
    static Toolkit::MidiEvent controllerChange(std::int32_t bus, std::int32_t channel,
                                               std::int32_t controller, std::int32_t offset,
                                               double value) noexcept;
};

} // namespace halvo::vst3
