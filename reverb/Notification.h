#pragma once
// The ids the plug-in posts to its editor's script as script notifications; the script reads
// them as static members of its class "Notification".

namespace halvo {

class Notification {
  public:
    // Posted by the impulse view model whenever its positions change.
    static constexpr int kImpulseModelChanged = 0;
};

} // namespace halvo
