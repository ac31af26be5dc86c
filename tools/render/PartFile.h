#pragma once
// The hidden file a result is written to before it is renamed over its final name, so that a
// failed or interrupted run never leaves a file that looks complete. The name is short and of a
// fixed shape (".halvo-<pid>-<n>.part" beside the final file), so it fits wherever the final name
// fits; it is made with O_EXCL, so two writers never share one. A final name that exists must be a
// regular file or a link to one, when the part file is made and again at the rename: renaming over
// a device, a FIFO or a socket would replace it (as root, the system's /dev/null).
//
// Files still open are listed in a fixed table that the handler of removeOnSignals() reads: on any
// signal whose default action ends the process it unlinks them, puts back the action it found and
// raises the signal again, so the process ends as it would have (the caller sees the signal's exit
// status, a sanitizer's own handler still reports). Signals the process ignores stay ignored. The
// handler only calls unlink, sigaction and raise (async-signal-safe); the table is written with
// atomics, never with a lock. Main thread otherwise.

#include <string>

namespace halvo::tools {

class PartFile {
  public:
    // Creates the hidden file beside path (empty, mode 0666 under the umask). Throws
    // std::runtime_error "cannot write "<path>": <reason>".
    explicit PartFile(const std::string& path);
    // Removes the file unless it was committed.
    ~PartFile();
    PartFile(const PartFile&) = delete;
    PartFile& operator=(const PartFile&) = delete;

    const std::string& path() const { return partPath; }
    // Renames it over the final path. Throws std::runtime_error; the hidden file is gone either way.
    void commit();
    // Removes it now (idempotent).
    void discard() noexcept;

    // Throws std::runtime_error "cannot write "<path>": ..." when path names something that is
    // not a regular file (a folder, a device, a FIFO, a socket), directly or through links.
    static void checkTarget(const std::string& path);

    // Installs the handlers; for a program's main.
    static void removeOnSignals();

  private:
    std::string finalPath;
    std::string partPath;
    int slot = -1;
};

} // namespace halvo::tools
