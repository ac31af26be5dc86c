#pragma once
// The compiled editor script, carried in the binary's read-only data (reverb/gui/GuiScriptData.cpp
// places the stream the build compiles from gui.nut between these symbols).

#include <cstdint>

extern "C" {
extern const unsigned char halvo_gui_script_begin[];
// The stream's length in bytes.
extern const std::uint32_t halvo_gui_script_size;
}
