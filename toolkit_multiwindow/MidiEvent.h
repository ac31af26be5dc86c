#pragma once
// One event of the plug-in's MIDI input or output list. The adapters build these records from
// their hosts' events; the layout is fixed at 32 bytes so that lists can be handed over as arrays.

#include <cstdint>

namespace Toolkit {

struct MidiEvent {
    enum Kind : std::uint32_t {
        ShortMessage = 0,   // channel and system common messages of up to three bytes
        DataBlock = 1,      // system exclusive
        NoteExpression = 2, // a note-expression value
        VendorEvent = 3,
    };

    struct ShortData {
        std::uint8_t status;
        std::uint8_t data1;
        std::uint8_t data2;
        std::uint8_t reserved;
        float tuning; // the note's tuning from note-on and note-off events, else 0
    };

    struct BlockData {
        const std::uint8_t* bytes;
        std::uint32_t size;
    };

    struct NoteExpressionData {
        std::uint32_t reserved;
        std::uint32_t typeId;
        std::uint8_t noteId;
        std::uint8_t reserved2[3];
        float value;
    };

    struct VendorData {
        std::uint8_t vendor;
        std::uint8_t reserved[3];
        std::uint32_t value;
    };

    std::uint32_t kind;
    std::uint32_t port;        // bus index
    std::int32_t sampleOffset; // position of the event in the block
    std::uint32_t reserved;    // zero; keeps the payload 8-byte aligned
    union {
        ShortData shortMessage;
        BlockData dataBlock;
        NoteExpressionData noteExpression;
        VendorData vendorEvent;
        std::uint8_t bytes[16];
    };
};

static_assert(sizeof(MidiEvent) == 32, "MidiEvent is a 32-byte record");
static_assert(sizeof(MidiEvent::ShortData) == 8 && sizeof(MidiEvent::NoteExpressionData) == 16 &&
                  sizeof(MidiEvent::VendorData) == 8,
              "MidiEvent payloads");

} // namespace Toolkit
