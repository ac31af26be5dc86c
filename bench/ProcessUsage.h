#pragma once
// What the whole process has used, read from the kernel: the CPU of every thread so far and the
// resident memory now. Benches compare readings taken around a run.

#include <sys/resource.h>
#include <unistd.h>

#include <cstddef>
#include <fstream>

namespace halvo::bench {

class ProcessUsage {
  public:
    // CPU seconds of every thread of the process so far, user and system.
    static double cpuSeconds() {
        rusage usage{};
        getrusage(RUSAGE_SELF, &usage);
        const auto seconds = [](const timeval& t) {
            return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) * 1e-6;
        };
        return seconds(usage.ru_utime) + seconds(usage.ru_stime);
    }

    // The CPU seconds of every thread of the process while run() runs.
    template <typename Run> static double cpuSecondsOf(Run&& run) {
        const double start = cpuSeconds();
        run();
        return cpuSeconds() - start;
    }

    // Resident bytes of the process now (0 where the kernel does not say).
    static std::size_t residentBytes() {
        std::ifstream statm("/proc/self/statm");
        std::size_t pages = 0;
        std::size_t resident = 0;
        statm >> pages >> resident;
        return resident * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    }
    static double residentMegabytes() { return static_cast<double>(residentBytes()) / 1048576.0; }
};

} // namespace halvo::bench
