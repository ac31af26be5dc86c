#pragma once
// One process-wide T of the module: made by the first get, ended by the module's last exit
// (platform/ModuleLifetime.h) or, when the host never exits the module, by the holder's own
// destruction as the process ends. get after an end makes a new T.
//
// get and end are thread-safe; end waits for T's destructor (a pool joins its workers there). The
// holder is meant to be a function-local static reached from the end function given to get.

#include "platform/ModuleResources.h"

#include <memory>
#include <mutex>
#include <utility>

namespace halvo::utils {

template <typename T> class ModuleObject {
  public:
    constexpr ModuleObject() noexcept = default;
    ~ModuleObject() { end(); }
    ModuleObject(const ModuleObject&) = delete;
    ModuleObject& operator=(const ModuleObject&) = delete;

    // The living T, made with args when there is none; endAtExit is registered with it and must end
    // this holder. A failed construction throws and is tried again by the next get.
    template <typename... Args> T& get(platform::ModuleResources::EndFunction endAtExit, Args&&... args) {
        std::lock_guard lock(mutex);
        if (!object) {
            object = std::make_unique<T>(std::forward<Args>(args)...);
            platform::ModuleResources::endAtModuleExit(endAtExit);
        }
        return *object;
    }

    // Destroys the living T, if any, outside the lock.
    void end() noexcept {
        std::unique_ptr<T> ending;
        {
            std::lock_guard lock(mutex);
            ending = std::move(object);
        }
    }

  private:
    std::mutex mutex;
    std::unique_ptr<T> object;
};

} // namespace halvo::utils
