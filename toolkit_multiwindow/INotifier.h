#pragma once
// What view models and the editor script are handed to post notifications to the editor.

namespace Toolkit {

class INotifier {
  public:
    virtual ~INotifier() = default;

    // Delivered to the observers as ScriptNotification with a pointer to id.
    virtual void postNotification(int id) = 0;
};

} // namespace Toolkit
