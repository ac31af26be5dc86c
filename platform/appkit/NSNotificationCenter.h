#pragma once
// Foundation's notification centre with blocks in place of selectors. An observer is any
// address (usually `this`); removing it drops all its registrations, also while a notification
// is being delivered (a removed registration is not called again). Main thread only.

#include "platform/appkit/NSNotification.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace platform {

class NSNotificationCenter {
  public:
    using Block = std::function<void(const NSNotification&)>;

    static NSNotificationCenter& defaultCenter();

    // An empty name means every name; a null object every sender.
    void addObserver(const void* observer, const std::string& name, const NSObject* object, Block block);
    void removeObserver(const void* observer);
    void removeObserver(const void* observer, const std::string& name, const NSObject* object);
    void postNotificationName(const std::string& name, NSObject* object);
    std::size_t observationCount() const noexcept { return entries.size(); }

  private:
    NSNotificationCenter() = default;
    static void endDefaultCenter() noexcept;

    struct Entry {
        const void* observer;
        std::string name;
        const NSObject* object;
        Block block;
        bool removed = false;
    };
    std::vector<std::shared_ptr<Entry>> entries;
};

} // namespace platform
