#pragma once
// An editor object for the window-layer tests: windows described by the test, every call
// recorded as text ("mouseDown(0,20,10,1)"), answers set by the test, and a pixel buffer per
// window painted with four opaque quadrants (top-left red, top-right green, bottom-left blue,
// bottom-right white), optionally with a transparent pixel at (0, 0). Main thread only.

#include "toolkit_multiwindow/PluginGuiInterface.h"

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace halvo::test {

class FakePluginGui final : public Toolkit::PluginGuiInterface {
  public:
    struct Window {
        int parent = -1;
        int flags = 0;
        int width = 0; // pixels
        int height = 0;
        int minWidth = 0, minHeight = 0, maxWidth = 0, maxHeight = 0;
        int x = 0, y = 0; // screen points
        std::string title;
        float alpha = 1.0f;
        bool visible = true;
        bool dragDrop = false;
        bool transparentCorner = false;
    };

    static constexpr std::uint32_t kRed = 0xFF0000FFu; // bytes R, G, B, A as a little-endian word
    static constexpr std::uint32_t kGreen = 0xFF00FF00u;
    static constexpr std::uint32_t kBlue = 0xFFFF0000u;
    static constexpr std::uint32_t kWhite = 0xFFFFFFFFu;

    // The quadrant colour (as bytes R, G, B, A) at pixel (x, y) of a width × height window.
    static std::uint32_t quadrantColour(int x, int y, int width, int height);
    // The editor the kit's link seam hands out: window 0 of 400 x 300 pixels, deleted by destroy.
    static FakePluginGui* makeOwnedEditor();

    std::map<int, Window> windows;
    // Ids handed out by getWindowIds, in this order (all windows in map order when empty).
    std::vector<int> windowOrder;

    bool handleMouse = true;
    bool handleKeys = false;
    bool handleText = true;
    bool acceptDrops = true;
    // A careless editor: fills the title buffer without a NUL, reports more ids than it wrote.
    bool unterminatedTitles = false;
    int reportedIdCount = -1;
    // Runs after each recorded call with its text.
    std::function<void(const std::string&)> onCall;

    std::vector<std::string> calls;
    Toolkit::OSInterface* os = nullptr;
    Toolkit::PluginInterface* plugin = nullptr;
    bool destroyed = false;
    // Set for an editor the link seam hands out: nobody else owns it, so destroy deletes it.
    bool deleteOnDestroy = false;
    int ticks = 0;
    int paints = 0;

    // Calls whose text starts with the prefix, in order.
    std::vector<std::string> callsStartingWith(const std::string& prefix) const;
    void clearCalls() { calls.clear(); }

    void destroy() override;
    bool create(Toolkit::PluginInterface* plugin, Toolkit::OSInterface* os) override;
    void* getPixels(int windowId) override;
    int getWidth(int windowId) override { return find(windowId).width; }
    int getHeight(int windowId) override { return find(windowId).height; }
    int getMinWidth(int windowId) override { return find(windowId).minWidth; }
    int getMinHeight(int windowId) override { return find(windowId).minHeight; }
    int getMaxWidth(int windowId) override { return find(windowId).maxWidth; }
    int getMaxHeight(int windowId) override { return find(windowId).maxHeight; }
    int getBytesPerRow(int windowId) override { return find(windowId).width * 4; }
    void paint(int windowId) override;
    bool mouseDown(int windowId, int x, int y, int button) override;
    bool mouseUp(int windowId, int x, int y, int button) override;
    bool mouseMove(int windowId, int x, int y) override;
    bool mouseWheel(int windowId, int x, int y, float dx, float dy) override;
    void mouseLeave(int windowId) override;
    bool keyDown(int windowId, int virtualKey) override;
    bool keyUp(int windowId, int virtualKey) override;
    bool textInput(int windowId, const char* text) override;
    void modifiersChanged(int windowId) override;
    void tick() override;
    int getParameterIndexAt(int windowId, int x, int y) override;
    void closeWindow(int windowId) override;
    void setWindowGeometry(int windowId, int x, int y, int width, int height) override;
    void setWindowScale(int windowId, float scale) override;
    void setScaleFactor(float scale) override;
    void windowDestroyed(int windowId) override;
    int getWindowIds(int* ids) override;
    int getParentWindowId(int windowId) override { return find(windowId).parent; }
    int getWindowFlags(int windowId) override { return find(windowId).flags; }
    void getWindowTitle(int windowId, char* title) override;
    float getWindowAlpha(int windowId) override { return find(windowId).alpha; }
    int getWindowX(int windowId) override { return find(windowId).x; }
    int getWindowY(int windowId) override { return find(windowId).y; }
    bool isWindowVisible(int windowId) override { return find(windowId).visible; }
    bool dragEnter(int windowId, int x, int y, int kind, const char* text) override;
    bool dragMove(int windowId, int x, int y) override;
    bool dragLeave(int windowId) override;
    bool dragDrop(int windowId, int x, int y, int kind, const char* text) override;
    bool getDragDropEnabled(int windowId) override { return find(windowId).dragDrop; }

  private:
    Window& find(int windowId);
    void record(std::string call);

    Window missing;
    std::map<int, std::vector<std::uint32_t>> buffers;
};

} // namespace halvo::test
