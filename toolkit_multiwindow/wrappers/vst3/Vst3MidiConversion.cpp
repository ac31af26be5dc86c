#include "toolkit_multiwindow/wrappers/vst3/Vst3MidiConversion.h"

#include <cmath>
#include <cstring>

namespace halvo::vst3 {

using Steinberg::Vst::Event;

namespace {

// Rounded to nearest with ties to even (the default rounding mode), clamped to 0..top.
int roundClamped(double x, double scale, int top) noexcept {
    const double rounded = std::nearbyint(x * scale);
    if (!(rounded > 0.0)) // NaN too
        return 0;
    return rounded >= top ? top : static_cast<int>(rounded);
}

} // namespace

std::uint8_t Vst3MidiConversion::toSevenBits(double x) noexcept {
    return static_cast<std::uint8_t>(roundClamped(x, 127.0, 127));
}

std::uint16_t Vst3MidiConversion::toFourteenBits(double x) noexcept {
    return static_cast<std::uint16_t>(roundClamped(x, 16383.0, 16383));
}

Toolkit::MidiEvent Vst3MidiConversion::shortMessage(std::int32_t bus, std::int32_t offset,
                                                    std::uint8_t status, std::uint8_t data1,
                                                    std::uint8_t data2) noexcept {
    Toolkit::MidiEvent record;
    std::memset(&record, 0, sizeof(record));
    record.kind = Toolkit::MidiEvent::ShortMessage;
    record.port = static_cast<std::uint32_t>(bus);
    record.sampleOffset = offset;
    record.shortMessage.status = status;
    record.shortMessage.data1 = data1;
    record.shortMessage.data2 = data2;
    return record;
}

Toolkit::MidiEvent Vst3MidiConversion::controllerChange(std::int32_t bus, std::int32_t channel,
                                                        std::int32_t controller, std::int32_t offset,
                                                        double value) noexcept {
    const auto ch = static_cast<std::uint8_t>(channel & 0x0F);
    if (controller == Steinberg::Vst::kAfterTouch)
        return shortMessage(bus, offset, static_cast<std::uint8_t>(0xD0 | ch), toSevenBits(value), 0);
    if (controller == Steinberg::Vst::kPitchBend) {
        const std::uint16_t bend = toFourteenBits(value);
        return shortMessage(bus, offset, static_cast<std::uint8_t>(0xE0 | ch),
                            static_cast<std::uint8_t>(bend & 0x7F), static_cast<std::uint8_t>(bend >> 7));
    }
    return shortMessage(bus, offset, static_cast<std::uint8_t>(0xB0 | ch),
                        static_cast<std::uint8_t>(controller), toSevenBits(value));
}

bool Vst3MidiConversion::convertEvent(const Event& event, Toolkit::MidiEvent& record) noexcept {
    std::memset(&record, 0, sizeof(record));
    record.port = static_cast<std::uint32_t>(event.busIndex);
    record.sampleOffset = event.sampleOffset;
    switch (event.type) {
    case Event::kNoteOnEvent:
        record.kind = Toolkit::MidiEvent::ShortMessage;
        record.shortMessage.status = static_cast<std::uint8_t>(0x90 | (event.noteOn.channel & 0x0F));
        record.shortMessage.data1 = static_cast<std::uint8_t>(event.noteOn.pitch);
        record.shortMessage.data2 = toSevenBits(event.noteOn.velocity);
        record.shortMessage.tuning = event.noteOn.tuning;
        return true;
    case Event::kNoteOffEvent:
        record.kind = Toolkit::MidiEvent::ShortMessage;
        record.shortMessage.status = static_cast<std::uint8_t>(0x80 | (event.noteOff.channel & 0x0F));
        record.shortMessage.data1 = static_cast<std::uint8_t>(event.noteOff.pitch);
        record.shortMessage.data2 = toSevenBits(event.noteOff.velocity);
        record.shortMessage.tuning = event.noteOff.tuning;
        return true;
    case Event::kDataEvent:
        record.kind = Toolkit::MidiEvent::DataBlock;
        record.dataBlock.bytes = event.data.bytes;
        record.dataBlock.size = event.data.size;
        return true;
    case Event::kPolyPressureEvent:
        record.kind = Toolkit::MidiEvent::ShortMessage;
        record.shortMessage.status = static_cast<std::uint8_t>(0xA0 | (event.polyPressure.channel & 0x0F));
        record.shortMessage.data1 = static_cast<std::uint8_t>(event.polyPressure.pitch);
        record.shortMessage.data2 = toSevenBits(event.polyPressure.pressure);
        return true;
    case Event::kNoteExpressionValueEvent:
        record.kind = Toolkit::MidiEvent::NoteExpression;
        record.noteExpression.typeId = event.noteExpressionValue.typeId;
        record.noteExpression.noteId = static_cast<std::uint8_t>(event.noteExpressionValue.noteId & 0xFF);
        record.noteExpression.value = static_cast<float>(event.noteExpressionValue.value);
        return true;
    case kVendorEventType: {
        // The byte after the type field and the first word of the payload, as the vendor sent them.
        const auto* raw = reinterpret_cast<const std::uint8_t*>(&event);
        record.kind = Toolkit::MidiEvent::VendorEvent;
        record.vendorEvent.vendor = raw[20];
        std::memcpy(&record.vendorEvent.value, raw + 24, sizeof(std::uint32_t));
        return true;
    }
    default:
        return false;
    }
}

} // namespace halvo::vst3
