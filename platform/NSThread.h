#pragma once
// The few class methods of Foundation's NSThread that the program uses.

namespace platform {

class NSThread {
  public:
    // Whether the calling thread is the process's main thread (the one that ran main()).
    static bool isMainThread();

    // Priority on the scale 0.0 to 1.0. Linux gives unprivileged threads no way to raise their
    // priority, so the value is recorded per thread and accepted when it lies within the scale.
    static bool setThreadPriority(double priority);
    static double threadPriority();
};

} // namespace platform
