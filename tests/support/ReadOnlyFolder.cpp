#include "support/ReadOnlyFolder.h"

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <fcntl.h>
#include <utility>

namespace halvo::test {

namespace {

constexpr std::uint32_t kOverrideBit = 1u << CAP_DAC_OVERRIDE;

// The raw calls: they change the calling thread alone, where a library's wrappers would change
// every thread of the process.
bool readCapabilities(__user_cap_data_struct (&data)[_LINUX_CAPABILITY_U32S_3]) {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    return syscall(SYS_capget, &header, data) == 0;
}

bool writeCapabilities(__user_cap_data_struct (&data)[_LINUX_CAPABILITY_U32S_3]) {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    return syscall(SYS_capset, &header, data) == 0;
}

} // namespace

ReadOnlyFolder::ReadOnlyFolder(std::filesystem::path path)
    : folder(std::move(path)), previousMode(std::filesystem::status(folder).permissions()) {
    namespace fs = std::filesystem;
    fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
    if (readCapabilities(data) && (data[0].effective & kOverrideBit) != 0) {
        data[0].effective &= ~kOverrideBit;
        overrideLowered = writeCapabilities(data);
    }
}

ReadOnlyFolder::~ReadOnlyFolder() {
    if (overrideLowered) {
        __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
        if (readCapabilities(data)) {
            data[0].effective |= kOverrideBit;
            writeCapabilities(data);
        }
    }
    std::error_code ignored;
    std::filesystem::permissions(folder, previousMode, ignored);
}

bool ReadOnlyFolder::refusesNewFiles() const {
    const std::filesystem::path probe = folder / ".probe";
    const int descriptor = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (descriptor < 0)
        return true;
    ::close(descriptor);
    std::error_code ignored;
    std::filesystem::remove(probe, ignored);
    return false;
}

} // namespace halvo::test
