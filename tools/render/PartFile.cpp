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

PartFile::PartFile(const std::string& path) : finalPath(path) {
    checkTarget(path);
    static std::atomic<unsigned> counter{0};
    const std::filesystem::path target(path);
    const std::filesystem::path folder = target.has_parent_path() ? target.parent_path() : ".";
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string name =
            ".halvo-" + std::to_string(::getpid()) + "-" + std::to_string(counter.fetch_add(1)) + ".part";
        const std::string candidate = (folder / name).string();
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
            throw std::runtime_error("cannot write \"" + path + "\": " + std::strerror(error));
    }
    throw std::runtime_error("cannot write \"" + path + "\": no free temporary name");
}

PartFile::~PartFile() {
    discard();
}

void PartFile::commit() {
    if (partPath.empty())
        throw std::runtime_error("cannot write \"" + finalPath + "\": the file is gone");
    try {
        // Again: the name may have been given to something else while the file was written.
        checkTarget(finalPath);
    } catch (...) {
        discard();
        throw;
    }
    if (std::rename(partPath.c_str(), finalPath.c_str()) != 0) {
        const std::string reason = std::strerror(errno);
        discard();
        throw std::runtime_error("cannot write \"" + finalPath + "\": " + reason);
    }
    releaseSlot(slot);
    slot = -1;
    partPath.clear();
}

void PartFile::discard() noexcept {
    if (!partPath.empty())
        ::unlink(partPath.c_str());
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
