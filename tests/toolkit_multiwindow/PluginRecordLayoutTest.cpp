// The records handed between the plug-in and the adapters keep their fixed layouts.

#include "toolkit_multiwindow/HostTimeInfo.h"
#include "toolkit_multiwindow/MidiEvent.h"

#include <gtest/gtest.h>

#include <cstddef>

namespace plugin_record_layout_test {

namespace {

using Toolkit::HostTimeInfo;
using Toolkit::MidiEvent;

static_assert(offsetof(MidiEvent, kind) == 0);
static_assert(offsetof(MidiEvent, port) == 4);
static_assert(offsetof(MidiEvent, sampleOffset) == 8);
static_assert(offsetof(MidiEvent, shortMessage) == 16);
static_assert(offsetof(MidiEvent::ShortData, tuning) == 4);
static_assert(offsetof(MidiEvent::BlockData, size) == 8);
static_assert(offsetof(MidiEvent::NoteExpressionData, typeId) == 4);
static_assert(offsetof(MidiEvent::NoteExpressionData, noteId) == 8);
static_assert(offsetof(MidiEvent::NoteExpressionData, value) == 12);
static_assert(offsetof(MidiEvent::VendorData, value) == 4);

static_assert(offsetof(HostTimeInfo, sampleRate) == 8);
static_assert(offsetof(HostTimeInfo, projectTimeSamples) == 16);
static_assert(offsetof(HostTimeInfo, continuousTimeSamples) == 32);
static_assert(offsetof(HostTimeInfo, projectTimeMusic) == 40);
static_assert(offsetof(HostTimeInfo, tempo) == 72);
static_assert(offsetof(HostTimeInfo, timeSigNumerator) == 80);
static_assert(offsetof(HostTimeInfo, chord) == 88);
static_assert(offsetof(HostTimeInfo, smpteOffsetSubframes) == 92);
static_assert(offsetof(HostTimeInfo, frameRate) == 96);
static_assert(offsetof(HostTimeInfo, samplesToNextClock) == 104);

TEST(PluginRecordLayout, SizesAreFixed) {
    EXPECT_EQ(sizeof(MidiEvent), 32u);
    EXPECT_EQ(sizeof(HostTimeInfo), 112u);
}

} // namespace

} // namespace plugin_record_layout_test
