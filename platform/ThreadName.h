#pragma once
// Thread names. Linux keeps at most 15 characters per thread: the system gets the cut name,
// the program keeps the whole one (up to 63 characters) where it can read it back.

#include <string>
#include <string_view>

namespace platform {

// Names the calling thread.
void setCurrentThreadName(std::string_view name);

// The whole name last given to the calling thread, or the system's name when none was given.
std::string currentThreadName();

inline constexpr std::size_t kSystemThreadNameLength = 15;

} // namespace platform
