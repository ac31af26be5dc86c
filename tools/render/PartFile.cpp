#include "tools/render/PartFile.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <stdexcept>
#include <utility>
#include <vector>

namespace halvo::tools {

namespace {

// A run writes at most the audio file and the state at once; a few more slots cost nothing.
constexpr int kSlots = 8;

struct Slot {
    std::atomic<bool> used{false};
    std::atomic<bool> live{false}; // the path is complete and the file may exist
    char path[PATH_MAX] = {};
};

std::array<Slot, kSlots>& slots() {
    static std::array<Slot, kSlots> table;
    return table;
}

int claimSlot(const std::string& path) {
    if (path.size() >= PATH_MAX)
        return -1;
    for (int i = 0; i < kSlots; ++i) {
        Slot& slot = slots()[static_cast<std::size_t>(i)];
        bool expected = false;
        if (slot.used.compare_exchange_strong(expected, true)) {
            std::memcpy(slot.path, path.c_str(), path.size() + 1);
            slot.live.store(true, std::memory_order_release);
            return i;
        }
    }
    return -1;
}

void releaseSlot(int index) noexcept {
    if (index < 0)
        return;
    Slot& slot = slots()[static_cast<std::size_t>(index)];
    slot.live.store(false, std::memory_order_release);
    slot.used.store(false, std::memory_order_release);
}

// Every signal whose default action ends the process; SIGKILL cannot be caught, and the
// real-time signals are added at installation (their range is known at run time only).
constexpr int kEndingSignals[] = {SIGHUP,  SIGINT,    SIGQUIT, SIGILL,  SIGTRAP, SIGABRT, SIGBUS,    SIGFPE,
                                  SIGUSR1, SIGSEGV,   SIGUSR2, SIGPIPE, SIGALRM, SIGTERM, SIGSTKFLT, SIGXCPU,
                                  SIGXFSZ, SIGVTALRM, SIGPROF, SIGIO,   SIGPWR,  SIGSYS};

// The actions found at installation, put back before the signal is raised again. Written before
// any handler is installed, read only by the handler.
std::array<struct sigaction, NSIG> previousActions;

extern "C" void removePartFilesAndRaise(int signal, siginfo_t* info, void*) {
    for (Slot& slot : slots())
        if (slot.live.load(std::memory_order_acquire))
            ::unlink(slot.path);
    ::sigaction(signal, &previousActions[static_cast<std::size_t>(signal)], nullptr);
    // A fault the kernel raised comes back by itself when the instruction runs again, with its own
    // address for a sanitizer's report; a sent signal is sent again.
    if (info == nullptr || info->si_code <= 0)
        ::raise(signal);
}

// An ignored signal stays ignored; a handler found (a sanitizer's) runs after ours.
bool isIgnored(int signal) {
    struct sigaction current {};
    return ::sigaction(signal, nullptr, &current) != 0 ||
           ((current.sa_flags & SA_SIGINFO) == 0 && current.sa_handler == SIG_IGN);
}

} // namespace

namespace {

std::filesystem::path folderOf(const std::string& path) {
    const std::filesystem::path target(path);
    return target.has_parent_path() ? target.parent_path() : ".";
}

std::string hiddenName(const std::filesystem::path& folder) {
    static std::atomic<unsigned> counter{0};
    const std::string name =
        ".halvo-" + std::to_string(::getpid()) + "-" + std::to_string(counter.fetch_add(1)) + ".part";
    return (folder / name).string();
}

std::runtime_error cannotWrite(const std::string& path, const std::string& reason) {
    return std::runtime_error("cannot write \"" + path + "\": " + reason);
}

} // namespace

PartFile::PartFile(const std::string& path, Naming naming) : finalPath(path) {
    checkTarget(path);
    const std::string folder = folderOf(path).string();
    if (naming == Naming::UnnamedWhereAllowed && openUnnamed(folder))
        return;
    openNamed(folder);
}

bool PartFile::openUnnamed(const std::string& folder) {
    // A file system without unnamed files answers EOPNOTSUPP (or EISDIR on old kernels); a folder
    // that cannot be written to is reported by the named way, with its own reason.
    const int fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
    if (fd < 0)
        return false;
    // The file is reopened for writing and linked in through its /proc entry; without /proc it could
    // never get a name.
    const std::string entry = "/proc/self/fd/" + std::to_string(fd);
    if (::faccessat(AT_FDCWD, entry.c_str(), W_OK, 0) != 0) {
        ::close(fd);
        return false;
    }
    descriptor = fd;
    partPath = entry;
    return true;
}

void PartFile::openNamed(const std::string& folder) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string candidate = hiddenName(folder);
        // Listed before it exists, so that no signal can fall between creation and listing.
        const int claimed = claimSlot(candidate);
        const int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            ::close(fd);
            partPath = candidate;
            slot = claimed;
            return;
        }
        const int error = errno;
        releaseSlot(claimed);
        if (error != EEXIST)
            throw cannotWrite(finalPath, std::strerror(error));
    }
    throw cannotWrite(finalPath, "no free temporary name");
}

std::string PartFile::linkHidden() {
    const std::filesystem::path folder = folderOf(finalPath);
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string candidate = hiddenName(folder);
        const int claimed = claimSlot(candidate);
        if (::linkat(AT_FDCWD, partPath.c_str(), AT_FDCWD, candidate.c_str(), AT_SYMLINK_FOLLOW) == 0) {
            slot = claimed;
            return candidate;
        }
        const int error = errno;
        releaseSlot(claimed);
        if (error != EEXIST)
            throw cannotWrite(finalPath, std::strerror(error));
    }
    throw cannotWrite(finalPath, "no free temporary name");
}

PartFile::~PartFile() {
    discard();
}

void PartFile::commit() {
    if (partPath.empty())
        throw cannotWrite(finalPath, "the file is gone");
    try {
        // Again: the name may have been given to something else while the file was written.
        checkTarget(finalPath);
        // The unnamed file cannot replace a name by itself (linkat never does): it gets a hidden one
        // first, and the rename below puts it in place.
        if (descriptor >= 0) {
            std::string hidden = linkHidden();
            ::close(descriptor);
            descriptor = -1;
            partPath = std::move(hidden);
        }
    } catch (...) {
        discard();
        throw;
    }
    if (std::rename(partPath.c_str(), finalPath.c_str()) != 0) {
        const std::string reason = std::strerror(errno);
        discard();
        throw cannotWrite(finalPath, reason);
    }
    releaseSlot(slot);
    slot = -1;
    partPath.clear();
}

void PartFile::discard() noexcept {
    if (descriptor >= 0)
        ::close(descriptor); // an unnamed file is freed with its last descriptor
    else if (!partPath.empty())
        ::unlink(partPath.c_str());
    descriptor = -1;
    releaseSlot(slot);
    slot = -1;
    partPath.clear();
}

void PartFile::checkTarget(const std::string& path) {
    struct stat info {};
    // A name that does not exist yet (or a dangling link) is made new by the rename.
    if (::stat(path.c_str(), &info) != 0 || S_ISREG(info.st_mode))
        return;
    throw std::runtime_error("cannot write \"" + path + "\": " +
                             (S_ISDIR(info.st_mode)
                                  ? "it is a folder"
                                  : "it is not a regular file (a device, a FIFO or a socket)"));
}

void PartFile::removeOnSignals() {
    slots(); // made now, not first inside a handler
    std::vector<int> signals(std::begin(kEndingSignals), std::end(kEndingSignals));
    for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal)
        signals.push_back(signal);
    struct sigaction action {};
    action.sa_sigaction = removePartFilesAndRaise;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_SIGINFO;
    for (const int signal : signals) {
        if (signal <= 0 || signal >= NSIG || isIgnored(signal))
            continue;
        ::sigaction(signal, nullptr, &previousActions[static_cast<std::size_t>(signal)]);
        ::sigaction(signal, &action, nullptr);
    }
}

} // namespace halvo::tools
