#pragma once
// VST 3 speaker bits and the arrangements the adapter names.

#include "platform/vst3/Vst3Types.h"

namespace Steinberg::Vst::Speakers {

inline constexpr uint64 bit(int index) {
    return uint64{1} << index;
}

inline constexpr uint64 kSpeakerL = bit(0);
inline constexpr uint64 kSpeakerR = bit(1);
inline constexpr uint64 kSpeakerC = bit(2);
inline constexpr uint64 kSpeakerLfe = bit(3);
inline constexpr uint64 kSpeakerLs = bit(4);
inline constexpr uint64 kSpeakerRs = bit(5);
inline constexpr uint64 kSpeakerLc = bit(6);
inline constexpr uint64 kSpeakerRc = bit(7);
inline constexpr uint64 kSpeakerS = bit(8);
inline constexpr uint64 kSpeakerSl = bit(9);
inline constexpr uint64 kSpeakerSr = bit(10);
inline constexpr uint64 kSpeakerTc = bit(11);
inline constexpr uint64 kSpeakerTfl = bit(12);
inline constexpr uint64 kSpeakerTfc = bit(13);
inline constexpr uint64 kSpeakerTfr = bit(14);
inline constexpr uint64 kSpeakerTrl = bit(15);
inline constexpr uint64 kSpeakerTrc = bit(16);
inline constexpr uint64 kSpeakerTrr = bit(17);
inline constexpr uint64 kSpeakerLfe2 = bit(18);
inline constexpr uint64 kSpeakerM = bit(19);
inline constexpr uint64 kSpeakerACN0 = bit(20);
inline constexpr uint64 kSpeakerACN1 = bit(21);
inline constexpr uint64 kSpeakerACN2 = bit(22);
inline constexpr uint64 kSpeakerACN3 = bit(23);
inline constexpr uint64 kSpeakerTsl = bit(24);
inline constexpr uint64 kSpeakerTsr = bit(25);
inline constexpr uint64 kSpeakerLcs = bit(26);
inline constexpr uint64 kSpeakerRcs = bit(27);
inline constexpr uint64 kSpeakerBfl = bit(28);
inline constexpr uint64 kSpeakerBfc = bit(29);
inline constexpr uint64 kSpeakerBfr = bit(30);
inline constexpr uint64 kSpeakerPl = bit(31);
inline constexpr uint64 kSpeakerPr = bit(32);
inline constexpr uint64 kSpeakerBsl = bit(33);
inline constexpr uint64 kSpeakerBsr = bit(34);
inline constexpr uint64 kSpeakerBrl = bit(35);
inline constexpr uint64 kSpeakerBrc = bit(36);
inline constexpr uint64 kSpeakerBrr = bit(37);
inline constexpr uint64 kSpeakerACN4 = bit(38); // ACN4 to ACN15 follow on bits 38 to 49
inline constexpr uint64 kSpeakerACN15 = bit(49);
inline constexpr uint64 kSpeakerACN16 = bit(50); // ACN16 to ACN24 on bits 50 to 58
inline constexpr uint64 kSpeakerLw = bit(59);
inline constexpr uint64 kSpeakerRw = bit(60);

inline constexpr uint64 kEmpty = 0;
inline constexpr uint64 kMono = kSpeakerM;
inline constexpr uint64 kStereo = kSpeakerL | kSpeakerR;
inline constexpr uint64 k51 = kSpeakerL | kSpeakerR | kSpeakerC | kSpeakerLfe | kSpeakerLs | kSpeakerRs;

} // namespace Steinberg::Vst::Speakers
