#pragma once
// What the inter-instance link calls in every linked instance. The communicator only ever holds
// these by pointer and never deletes one, so there is no virtual destructor.

#include <cstdint>

namespace halvo::tarrow::view_model {
class InterPluginViewModel;
}

namespace halvo::common::utils {

class InterPluginNotificationListener {
  public:
    // Called on the broadcasting thread; data is only valid during the call.
    virtual void onInterPluginNotification(std::uint32_t code,
                                           tarrow::view_model::InterPluginViewModel* sender, void* data) = 0;

  protected:
    InterPluginNotificationListener() = default;
    InterPluginNotificationListener(const InterPluginNotificationListener&) = default;
    InterPluginNotificationListener& operator=(const InterPluginNotificationListener&) = default;
    ~InterPluginNotificationListener() = default;
};

} // namespace halvo::common::utils
