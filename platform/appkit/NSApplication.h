#pragma once
// AppKit's application object: the windows, the key and main window, the event being handled,
// whether the application is active. It draws dirty windows at the end of every run-loop turn.
// Main thread only.

#include <vector>

namespace platform {

class NSEvent;
class NSWindow;

class NSApplication {
  public:
    static NSApplication& sharedApplication();

    // The event being dispatched, or null.
    NSEvent* currentEvent() const noexcept { return current; }
    NSWindow* keyWindow() const noexcept { return key; }
    NSWindow* mainWindow() const noexcept { return main; }
    const std::vector<NSWindow*>& windows() const noexcept { return all; }

    bool isActive() const noexcept { return active; }
    // Post NSApplicationDidBecomeActiveNotification and NSApplicationWillResignActiveNotification
    // when the state changes (back ends call them as the host application gains or loses focus).
    void activate();
    void deactivate();

    // Hands the event to its window (keys to the key window when there is one).
    void sendEvent(NSEvent* event);
    void displayDirtyWindows();

    // From NSWindow.
    void windowCreated(NSWindow* window);
    void windowDestroyed(NSWindow* window);
    void setKeyWindow(NSWindow* window) noexcept;
    void setCurrentEvent(NSEvent* event) noexcept { current = event; }

  private:
    NSApplication();

    std::vector<NSWindow*> all;
    NSWindow* key = nullptr;
    NSWindow* main = nullptr;
    NSEvent* current = nullptr;
    bool active = true;
};

} // namespace platform
