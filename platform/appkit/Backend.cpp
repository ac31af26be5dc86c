#include "platform/appkit/Backend.h"

#include "platform/appkit/HeadlessBackend.h"
#include "platform/appkit/X11Backend.h"

#include <cstdlib>
#include <cstring>

namespace platform {

namespace {
// Never destroyed: windows held by static objects may outlive the back end's statics otherwise.
std::unique_ptr<Backend>& slot() {
    static auto* backend = new std::unique_ptr<Backend>;
    return *backend;
}

std::unique_ptr<Backend> choose() {
    const char* forced = std::getenv(Backend::kEnvironmentVariable);
    if (forced == nullptr || std::strcmp(forced, "headless") != 0)
        if (auto x11 = X11Backend::open(nullptr))
            return x11;
    return std::make_unique<HeadlessBackend>();
}
} // namespace

Backend& Backend::current() {
    auto& backend = slot();
    if (!backend)
        backend = choose();
    return *backend;
}

void Backend::install(std::unique_ptr<Backend> backend) {
    slot() = std::move(backend);
}

} // namespace platform
