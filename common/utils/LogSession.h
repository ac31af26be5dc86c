#pragma once
// The process-wide log: one logger "plugin" over a rotating file in the user's
// Application Support/HALVO/<product>/logs folder, the logging library's default logger for the
// rest of the process once started.

#include <memory>
#include <string>
#include <string_view>

namespace spdlog {
class logger;
}

// The script engine's virtual machine (Squirrel's HSQUIRRELVM is a pointer to it).
struct SQVM;

namespace halvo::utils {

// Starts the session on the first call in the process and returns the logger; later calls return
// the same logger. The first line of a session reads "Starting log session for <productName>
// <major>.<minor>.<build>". A log folder or file that cannot be made leaves a logger without a
// file (said in one line on the standard error; nothing goes to the standard output); nothing is
// thrown, and nothing waits: each file name is tried once, and the next one only when something
// else has the name. The session ends at the module's exit (ModuleResources) or with endLogSession.
std::shared_ptr<spdlog::logger> startLogSession(std::string_view productName, int major, int minor,
                                                int build);

// Flushes the session's logger and takes it out of the logging library's registry; the default
// logger becomes one without sinks when it was the session's. Holders keep their reference; the
// next startLogSession starts a new session. Never throws.
void endLogSession() noexcept;

// Test seam: told the path of every try to open a log file, on the thread that starts the session.
using LogFileTryObserver = void (*)(const std::string& path);
void setLogFileTryObserver(LogFileTryObserver observer) noexcept;

// The script engine's print function: formats printf-style and logs the text as it is (braces
// are no format fields) at info level on the default logger. vm may be null.
void scriptLogPrintFunction(SQVM* vm, const char* format, ...) __attribute__((format(printf, 2, 3)));

} // namespace halvo::utils
