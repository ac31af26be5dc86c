#pragma once
// Identity of the GUI thread: the thread that loaded the plug-in.

namespace Toolkit {

// Remembers the calling thread as the GUI thread. A static initialiser calls it while the
// library loads; hosts (and tests) that load on another thread may call it again.
void setGuiThread();

// True when the calling thread is the GUI thread; false while none is known.
bool isGuiThread();

} // namespace Toolkit
