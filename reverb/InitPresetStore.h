#pragma once
// The default data model of each output layout class, read once per process from the "init"
// preset in the system presets folder (HALVO/<product>/Presets under the local Application
// Support folder) and kept until the process ends. Every plug-in instance works on its own deep
// copy. Main thread; concurrent first uses of one class wait for a single load.

#include "value/ValueTree.h"

#include <optional>
#include <string>

namespace halvo::tarrow {

class InitPresetStore {
  public:
    // The process-wide tree of the class; invalid when the preset is missing or unreadable, and
    // then the class is not loaded again in this process. A read that runs out of memory throws
    // std::bad_alloc and is kept for nothing: the next call reads again.
    static ValueTree treeForLayoutClass(int layoutClass);

    // Reads the preset now: the first regular file named "init" in any letter case, without
    // extension, directly in the presets folder; only its "data" / "custom" / "dataModel" is
    // used. Nothing for any problem of the file; throws std::bad_alloc when memory runs out.
    static std::optional<ValueTree> loadInitPreset();

    // Where the preset is looked for (the system presets folder), for messages; empty when no
    // folder can be named.
    static std::string presetsFolder();

    // Forgets every tree read so far, so that tests can move the preset and read again.
    static void forgetLoadedTrees();
};

} // namespace halvo::tarrow
