#pragma once
// The algorithm context every component declares: field indices count pointer-sized cells from
// the start of the context. The render callback reads the cells by these indices.

#include <cstdint>

namespace halvo::aax::context {

inline constexpr std::int32_t kAudioInput = 0;
inline constexpr std::int32_t kSideChain = 1; // side-chain input, or 4 bytes of private data
inline constexpr std::int32_t kAudioOutput = 2;
inline constexpr std::int32_t kBufferLength = 3;
inline constexpr std::int32_t kBypassPort = 4;
inline constexpr std::int32_t kFirstParameterPort = 5;
inline constexpr std::int32_t kMaxParameterPorts = 8192;
inline constexpr std::int32_t kClock = kFirstParameterPort + kMaxParameterPorts; // 8197
inline constexpr std::int32_t kFirstMidiInput = kClock + 1;                      // 8198
inline constexpr std::int32_t kMaxMidiNodes = 64;
inline constexpr std::int32_t kFirstMidiOutput = kFirstMidiInput + kMaxMidiNodes; // 8262
inline constexpr std::int32_t kTransport = kFirstMidiOutput + kMaxMidiNodes;      // 8326
inline constexpr std::int32_t kInstance = kTransport + 1;                         // 8327
inline constexpr std::int32_t kFieldCount = kInstance + 1;

inline constexpr std::int32_t kPortPacketSize = 4;
inline constexpr std::int32_t kReserveSize = 4;
inline constexpr std::int32_t kInstanceSize = 8;

static_assert(kClock == 8197 && kFirstMidiInput == 8198 && kFirstMidiOutput == 8262 && kTransport == 8326 &&
                  kInstance == 8327,
              "the context layout hosts were told about");

} // namespace halvo::aax::context
