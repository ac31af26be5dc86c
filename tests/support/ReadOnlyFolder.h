#pragma once
// A folder that refuses new files to the calling thread while the object lives, as a read-only home
// or a sandboxed host's folder does to a plug-in. Its mode becomes r-x for everyone; a process
// running as root (as CI does) ignores modes, so the calling thread also lowers its capability to
// override them, which is per thread on Linux: other threads keep theirs. Mode and capability are
// restored at the end; make and end the object on the same thread, and start no thread meanwhile
// (a new thread inherits the lowered capability).

#include <filesystem>

namespace halvo::test {

class ReadOnlyFolder {
  public:
    explicit ReadOnlyFolder(std::filesystem::path folder);
    ~ReadOnlyFolder();
    ReadOnlyFolder(const ReadOnlyFolder&) = delete;
    ReadOnlyFolder& operator=(const ReadOnlyFolder&) = delete;

    // Whether the calling thread is refused a new file in the folder.
    bool refusesNewFiles() const;

  private:
    std::filesystem::path folder;
    std::filesystem::perms previousMode;
    bool overrideLowered = false;
};

} // namespace halvo::test
