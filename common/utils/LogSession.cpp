#include "common/utils/LogSession.h"

#include "common/utils/StringConversion.h"
#include "platform/SystemFolders.h"

#include <spdlog/logger.h>
#include <spdlog/sinks/rotating_file_sink.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <exception>
#include <iostream>
#include <mutex>
#include <string>

namespace halvo::utils {

namespace {

constexpr std::size_t kMaxFileSize = 5'242'880;
constexpr std::size_t kMaxFiles = 3;
// "log.txt", then "log1.txt" to "log255.txt".
constexpr int kFileNameCount = 256;

struct Session {
    std::mutex mutex;
    std::weak_ptr<spdlog::logger> logger;
};

Session& session() {
    // Never destroyed: the logger may still be asked for while the process exits.
    static auto* shared = new Session;
    return *shared;
}

// Console messages are narrow UTF-8 only: mixing wide and narrow output on one stream loses text.
void printRule() {
    std::cout << std::string(61, '-') << std::endl;
}

void printSinkError(const std::exception& error) {
    std::cout << "Encountered exception while initializing spdlog file sink:" << std::endl;
    std::cout << "Exception: " << error.what() << std::endl;
}

std::string logFileName(int index) {
    return index == 0 ? "log.txt" : "log" + std::to_string(index) + ".txt";
}

// The sink of the first file name that opens in the folder, or null when none does.
spdlog::sink_ptr createFileSink(const std::string& folder) {
    for (int index = 0; index < kFileNameCount; ++index) {
        const std::string fileName = logFileName(index);
        printRule();
        std::cout << "Trying to create log file " << fileName << std::endl;
        std::cout << "at path " << folder << "/" << fileName << std::endl;
        printRule();
        try {
            return std::make_shared<spdlog::sinks::rotating_file_sink_mt>(folder + "/" + fileName,
                                                                          kMaxFileSize, kMaxFiles, false);
        } catch (const std::exception& error) {
            printSinkError(error);
            if (index + 1 < kFileNameCount)
                std::cout << "Retrying with new file: " << folder << "/" << logFileName(index + 1)
                          << std::endl;
        }
    }
    return nullptr;
}

// Null when the folder cannot be made: every file name would fail in it, each after the
// library's own retries, and the plug-in's init would stall for seconds to get no file anyway.
spdlog::sink_ptr createSinkInLogFolder(std::string_view productName) {
    const std::wstring appData = Toolkit::userAppDataFolder();
    if (appData.empty()) {
        std::cout << "No Application Support folder: logging without a file" << std::endl;
        return nullptr;
    }
    const std::wstring folder = appData + L"/HALVO/" + toWideString(std::string(productName)) + L"/logs";
    const std::string folderPath = Toolkit::fileSystemPath(folder);
    std::cout << "Creating logging directory at " << folderPath << std::endl;
    if (!Toolkit::createDirectories(folder)) {
        std::cout << "Could not create logging directory at " << folderPath << ": logging without a file"
                  << std::endl;
        return nullptr;
    }
    return createFileSink(folderPath);
}

} // namespace

std::shared_ptr<spdlog::logger> startLogSession(std::string_view productName, int major, int minor,
                                                int build) {
    // Instances made on several threads at once must still share one session.
    auto& state = session();
    std::lock_guard lock(state.mutex);
    if (auto running = state.logger.lock())
        return running;

    spdlog::sink_ptr sink;
    try {
        sink = createSinkInLogFolder(productName);
    } catch (const std::exception& error) {
        // A log that cannot be set up must not keep the plug-in from being made.
        printSinkError(error);
    }

    auto logger = sink != nullptr ? std::make_shared<spdlog::logger>("plugin", sink)
                                  : std::make_shared<spdlog::logger>("plugin");
    logger->set_level(spdlog::level::info);
    logger->flush_on(spdlog::level::info);
    // Registers it by its name as well.
    spdlog::set_default_logger(logger);
    logger->info("Starting log session for {} {}.{}.{}", productName, major, minor, build);

    state.logger = logger;
    return logger;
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
