#pragma once
// Cairo keeps the last scaled fonts let go of (256 of them) for reuse, process-wide, and each holds
// its font face: for our typefaces that is a face whose release function lies in this module's
// code. Before the module is unloaded those fonts must be gone, or Cairo (which stays loaded in a
// host that uses it too) would call into unmapped code when it finally drops them. Cairo's only
// call that empties its caches resets the host's fonts too, so we push ours out instead: as many
// scaled fonts of Cairo's built-in face, at sizes never asked for before, as Cairo keeps.
//
// GUI thread, or the module's exit when no editor is left.

namespace Toolkit::graphics {

class CairoFontCaches {
  public:
    // Arranges releaseHeldFonts for the module's exit (once is enough; more calls are cheap).
    static void releaseAtModuleExit() noexcept;
    // Pushes every scaled font Cairo holds for reuse out of its cache.
    static void releaseHeldFonts() noexcept;

    // How many scaled fonts Cairo keeps for reuse.
    static constexpr int kHeldFonts = 256;
};

} // namespace Toolkit::graphics
