#include "toolkit_multiwindow/wrappers/vst3/Vst3MidiConversion.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

namespace halvo::vst3 {
namespace {

using Steinberg::Vst::Event;

TEST(Vst3MidiConversionTest, RoundingTiesGoToEven) {
    struct Case {
        double x;
        int sevenBits;
        int fourteenBits;
    };
    // 0.5 is the one tie a double in 0..1 can hit: 63.5 → 64 and 8191.5 → 8192 (both even).
    const Case cases[] = {{0.0, 0, 0},
                          {0.5, 64, 8192},
                          {1.0, 127, 16383},
                          {-0.2, 0, 0},
                          {1.7, 127, 16383},
                          {0.25, 32, 4096}, // 31.75 and 4095.75
                          {std::numeric_limits<double>::quiet_NaN(), 0, 0}};
    for (const auto& c : cases) {
        EXPECT_EQ(Vst3MidiConversion::toSevenBits(c.x), c.sevenBits) << c.x;
        EXPECT_EQ(Vst3MidiConversion::toFourteenBits(c.x), c.fourteenBits) << c.x;
    }
}

Event makeEvent(Steinberg::uint16 type) {
    Event event;
    std::memset(&event, 0, sizeof(event));
    event.busIndex = 1;
    event.sampleOffset = 17;
    event.type = type;
    return event;
}

TEST(Vst3MidiConversionTest, RecordBytesPerEventType) {
    static const Steinberg::uint8 sysex[] = {0xF0, 0x7E, 0xF7};
    struct Case {
        const char* name;
        Event event;
        std::uint8_t expected[16];
    };
    Event noteOn = makeEvent(Event::kNoteOnEvent);
    noteOn.noteOn = {3, 60, 12.5f, 1.0f, 0, 7};
    Event noteOff = makeEvent(Event::kNoteOffEvent);
    noteOff.noteOff = {15, 61, 0.5f, 7, -3.0f};
    Event pressure = makeEvent(Event::kPolyPressureEvent);
    pressure.polyPressure = {2, 62, 0.0f, 1};
    Event expression = makeEvent(Event::kNoteExpressionValueEvent);
    expression.noteExpressionValue = {5, 0x1234, 0.25};
    Event vendor = makeEvent(Vst3MidiConversion::kVendorEventType);
    reinterpret_cast<std::uint8_t*>(&vendor)[20] = 0xAB;
    const std::uint32_t vendorWord = 0xDEADBEEF;
    std::memcpy(reinterpret_cast<std::uint8_t*>(&vendor) + 24, &vendorWord, 4);

    auto floatBytes = [](float value, std::uint8_t* out) { std::memcpy(out, &value, 4); };
    Case cases[] = {{"note on", noteOn, {0x93, 60, 127, 0}},
                    {"note off", noteOff, {0x8F, 61, 64, 0}},
                    {"poly pressure", pressure, {0xA2, 62, 0, 0}},
                    {"note expression", expression, {0, 0, 0, 0, 5, 0, 0, 0, 0x34}},
                    {"vendor", vendor, {0xAB, 0, 0, 0, 0xEF, 0xBE, 0xAD, 0xDE}}};
    floatBytes(12.5f, cases[0].expected + 4);
    floatBytes(-3.0f, cases[1].expected + 4);
    floatBytes(0.25f, cases[3].expected + 12);
    const std::uint32_t kinds[] = {0, 0, 0, 2, 3};
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        Toolkit::MidiEvent record;
        ASSERT_TRUE(Vst3MidiConversion::convertEvent(cases[i].event, record)) << cases[i].name;
        EXPECT_EQ(record.kind, kinds[i]) << cases[i].name;
        EXPECT_EQ(record.port, 1u) << cases[i].name;
        EXPECT_EQ(record.sampleOffset, 17) << cases[i].name;
        EXPECT_EQ(record.reserved, 0u) << cases[i].name;
        EXPECT_EQ(std::memcmp(record.bytes, cases[i].expected, 16), 0) << cases[i].name;
    }

    Event data = makeEvent(Event::kDataEvent);
    data.data = {3, 0, sysex};
    Toolkit::MidiEvent record;
    ASSERT_TRUE(Vst3MidiConversion::convertEvent(data, record));
    EXPECT_EQ(record.kind, 1u);
    EXPECT_EQ(record.dataBlock.bytes, sysex);
    EXPECT_EQ(record.dataBlock.size, 3u);

    EXPECT_FALSE(Vst3MidiConversion::convertEvent(makeEvent(Event::kChordEvent), record));
    EXPECT_FALSE(Vst3MidiConversion::convertEvent(makeEvent(Event::kNoteExpressionTextEvent), record));
}

TEST(Vst3MidiConversionTest, ControllerParametersBecomeChannelMessages) {
    const auto change = Vst3MidiConversion::controllerChange(0, 2, 7, 5, 1.0);
    EXPECT_EQ(change.shortMessage.status, 0xB2);
    EXPECT_EQ(change.shortMessage.data1, 7);
    EXPECT_EQ(change.shortMessage.data2, 127);
    const auto pressure = Vst3MidiConversion::controllerChange(0, 2, 128, 5, 0.5);
    EXPECT_EQ(pressure.shortMessage.status, 0xD2);
    EXPECT_EQ(pressure.shortMessage.data1, 64);
    const auto bend = Vst3MidiConversion::controllerChange(0, 0, 129, 5, 0.5);
    EXPECT_EQ(bend.shortMessage.status, 0xE0);
    EXPECT_EQ(bend.shortMessage.data1, 0x00);
    EXPECT_EQ(bend.shortMessage.data2, 0x40);
    EXPECT_EQ(bend.sampleOffset, 5);
}

} // namespace
} // namespace halvo::vst3
