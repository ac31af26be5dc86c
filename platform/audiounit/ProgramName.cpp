#include "platform/audiounit/ProgramName.h"

#include <cerrno>
#include <mutex>
#include <string>

namespace {

struct Name {
    std::mutex mutex;
    std::string text = program_invocation_short_name != nullptr ? program_invocation_short_name : "";
    // Names handed out stay valid for the process, as the real call's do.
    std::string previous[8];
    int next = 0;
};

Name& name() {
    static Name instance;
    return instance;
}

} // namespace

const char* getprogname() {
    Name& self = name();
    const std::lock_guard lock(self.mutex);
    return self.text.c_str();
}

void setprogname(const char* text) {
    Name& self = name();
    const std::lock_guard lock(self.mutex);
    // Keep the old buffer alive a while for callers that still read it.
    self.previous[self.next] = std::move(self.text);
    self.next = (self.next + 1) % 8;
    self.text = text != nullptr ? text : "";
}
