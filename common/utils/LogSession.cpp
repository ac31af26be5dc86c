#include "common/utils/LogSession.h"

#include "common/utils/StringConversion.h"
#include "platform/ModuleResources.h"
#include "platform/SystemFolders.h"

#include <spdlog/logger.h>
#include <spdlog/sinks/rotating_file_sink.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <mutex>
#include <string>
#include <system_error>

namespace halvo::utils {

namespace {

constexpr std::size_t kMaxFileSize = 5'242'880;
constexpr std::size_t kMaxFiles = 3;
// "log.txt", then "log1.txt" to "log255.txt".
constexpr int kFileNameCount = 256;

// Constant-initialised and never destroyed by the process's exit, when the logger may still be
// asked for; the reference itself lives from a session's start to its end.
constinit std::mutex sessionMutex;
constinit std::weak_ptr<spdlog::logger>* sessionLogger = nullptr;
constinit std::atomic<LogFileTryObserver> tryObserver{nullptr};

std::string logFileName(int index) {
    return index == 0 ? "log.txt" : "log" + std::to_string(index) + ".txt";
}

// A plug-in writes nothing on its host's standard output: a session without a file says so in one
// line on the standard error, with the last reason, and is silent otherwise.
void reportNoLogFile(std::string_view productName, const std::string& reason) {
    std::fprintf(stderr, "%.*s: no log file (%s); logging without a file\n",
                 static_cast<int>(productName.size()), productName.data(), reason.c_str());
}

// Whether something already has the name: a folder, another user's file, a link.
bool nameIsTaken(const std::string& path) {
    std::error_code ignored;
    return std::filesystem::exists(std::filesystem::symlink_status(path, ignored));
}

// The sink of the first file name that opens in the folder, or null when none does. Each name is
// tried once: the logging library tries a file five times, 10 ms apart, and a folder that cannot
// be written took 256 names times that, 13 s, to give no file. Only a name that something else
// already has is passed over for the next; a folder that refuses one new file refuses them all.
spdlog::sink_ptr createFileSink(const std::string& folder, std::string& failure) {
    for (int index = 0; index < kFileNameCount; ++index) {
        const std::string path = folder + "/" + logFileName(index);
        if (const LogFileTryObserver observer = tryObserver.load(std::memory_order_acquire))
            observer(path);
        // Opened as the library opens it, without its retries; the library then finds it at once.
        if (std::FILE* file = std::fopen(path.c_str(), "ab")) {
            std::fclose(file);
            try {
                return std::make_shared<spdlog::sinks::rotating_file_sink_mt>(path, kMaxFileSize, kMaxFiles,
                                                                              false);
            } catch (const std::exception& error) {
                failure = error.what();
            }
        } else {
            failure = "could not open " + path + ": " + std::strerror(errno);
        }
        if (!nameIsTaken(path))
            return nullptr;
    }
    return nullptr;
}

// Null when the folder cannot be made: every file name would fail in it, each after the
// library's own retries, and the plug-in's init would stall for seconds to get no file anyway.
spdlog::sink_ptr createSinkInLogFolder(std::string_view productName, std::string& failure) {
    const std::wstring appData = Toolkit::userAppDataFolder();
    if (appData.empty()) {
        failure = "no Application Support folder";
        return nullptr;
    }
    const std::wstring folder = appData + L"/HALVO/" + toWideString(std::string(productName)) + L"/logs";
    const std::string folderPath = Toolkit::fileSystemPath(folder);
    if (!Toolkit::createDirectories(folder)) {
        failure = "could not create the folder " + folderPath;
        return nullptr;
    }
    return createFileSink(folderPath, failure);
}

void endSessionAtModuleExit() noexcept {
    endLogSession();
}

} // namespace

std::shared_ptr<spdlog::logger> startLogSession(std::string_view productName, int major, int minor,
                                                int build) {
    // Instances made on several threads at once must still share one session.
    std::lock_guard lock(sessionMutex);
    if (sessionLogger != nullptr)
        if (auto running = sessionLogger->lock())
            return running;

    spdlog::sink_ptr sink;
    std::string failure;
    try {
        sink = createSinkInLogFolder(productName, failure);
    } catch (const std::exception& error) {
        // A log that cannot be set up must not keep the plug-in from being made.
        failure = error.what();
    }
    if (sink == nullptr)
        reportNoLogFile(productName, failure);

    auto logger = sink != nullptr ? std::make_shared<spdlog::logger>("plugin", sink)
                                  : std::make_shared<spdlog::logger>("plugin");
    logger->set_level(spdlog::level::info);
    logger->flush_on(spdlog::level::info);
    // Registers it by its name as well.
    spdlog::set_default_logger(logger);
    logger->info("Starting log session for {} {}.{}.{}", productName, major, minor, build);

    if (sessionLogger == nullptr)
        sessionLogger = new std::weak_ptr<spdlog::logger>;
    *sessionLogger = logger;
    // The logger is the registry's until the module's exit drops it there.
    platform::ModuleResources::endAtModuleExit(&endSessionAtModuleExit);
    return logger;
}

void endLogSession() noexcept {
    std::lock_guard lock(sessionMutex);
    std::shared_ptr<spdlog::logger> running;
    if (sessionLogger != nullptr)
        running = sessionLogger->lock();
    delete sessionLogger;
    sessionLogger = nullptr;
    if (running == nullptr)
        return;
    try {
        running->flush();
        spdlog::drop(running->name());
        // Logging through the default logger must keep working, into nothing.
        if (spdlog::default_logger_raw() == running.get() || spdlog::default_logger_raw() == nullptr)
            spdlog::set_default_logger(std::make_shared<spdlog::logger>(""));
    } catch (...) {
        // Out of memory while leaving: the registry keeps the logger until it is destroyed.
    }
}

void setLogFileTryObserver(LogFileTryObserver observer) noexcept {
    tryObserver.store(observer, std::memory_order_release);
}

void scriptLogPrintFunction(SQVM*, const char* format, ...) {
    if (format == nullptr)
        return;
    va_list args;
    va_start(args, format);
    va_list retry;
    va_copy(retry, args);

    char buffer[256] = {};
    std::string larger;
    const char* text = buffer;
    int length = std::vsnprintf(buffer, sizeof buffer, format, args);
    if (length >= static_cast<int>(sizeof buffer)) {
        larger.resize(std::max<std::size_t>(static_cast<std::size_t>(length) + 1, 512));
        length = std::vsnprintf(larger.data(), larger.size(), format, retry);
        length = std::min(length, static_cast<int>(larger.size()) - 1);
        text = larger.data();
    }
    va_end(retry);
    va_end(args);
    if (length < 0)
        return;

    // A shared reference: the default logger may be replaced on another thread meanwhile.
    if (const auto logger = spdlog::default_logger())
        logger->log(spdlog::level::info, spdlog::string_view_t(text, static_cast<std::size_t>(length)));
}

} // namespace halvo::utils
