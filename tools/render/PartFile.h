#pragma once
// The file a result is written to before it takes its final name, so that a failed or interrupted
// run never leaves a file that looks complete.
//
// Where the folder's file system allows it (ext4, XFS, Btrfs, tmpfs), the file has no name while it
// is written (O_TMPFILE): the kernel frees it however the process ends, SIGKILL and a power cut
// included. commit() links it in under a hidden name and renames that over the final name, so only
// a kill between those two calls can leave it. Elsewhere (a network share, FAT) it is a hidden file
// of a fixed, short shape (".halvo-<pid>-<n>.part" beside the final file), so it fits wherever the
// final name fits; it is made with O_EXCL, so two writers never share one, and only a signal that
// cannot be caught (SIGKILL) leaves it. A final name that exists must be a regular file or a link
// to one, when the file is made and again at the rename: renaming over a device, a FIFO or a socket
// would replace it (as root, the system's /dev/null).
//
// Hidden names still in use are listed in a fixed table that the handler of removeOnSignals()
// reads: on any signal whose default action ends the process it unlinks them, puts back the action
// it found and raises the signal again, so the process ends as it would have (the caller sees the
// signal's exit status, a sanitizer's own handler still reports). Signals the process ignores stay
// ignored. The handler only calls unlink, sigaction and raise (async-signal-safe); the table is
// written with atomics, never with a lock. Main thread otherwise.

#include <string>

namespace halvo::tools {

class PartFile {
  public:
    enum class Naming {
        UnnamedWhereAllowed,
        Named, // what a file system without unnamed files gets
    };

    // Creates the file in path's folder (empty, mode 0666 under the umask). Throws
    // std::runtime_error "cannot write "<path>": <reason>".
    explicit PartFile(const std::string& path, Naming naming = Naming::UnnamedWhereAllowed);
    // Removes the file unless it was committed.
    ~PartFile();
    PartFile(const PartFile&) = delete;
    PartFile& operator=(const PartFile&) = delete;

    // Where the file is opened for writing: the hidden name, or the unnamed file's entry under
    // /proc/self/fd.
    const std::string& path() const { return partPath; }
    bool isNamed() const { return descriptor < 0; }
    // Puts it in place of the final path. Throws std::runtime_error; the file is gone either way.
    void commit();
    // Removes it now (idempotent).
    void discard() noexcept;

    // Throws std::runtime_error "cannot write "<path>": ..." when path names something that is
    // not a regular file (a folder, a device, a FIFO, a socket), directly or through links.
    static void checkTarget(const std::string& path);

    // Installs the handlers; for a program's main.
    static void removeOnSignals();

  private:
    bool openUnnamed(const std::string& folder);
    void openNamed(const std::string& folder);
    // Links the unnamed file in under a hidden name; the name is listed for the signal handler.
    std::string linkHidden();

    std::string finalPath;
    std::string partPath;
    int descriptor = -1; // the unnamed file, held open until it is linked in or dropped
    int slot = -1;
};

} // namespace halvo::tools
