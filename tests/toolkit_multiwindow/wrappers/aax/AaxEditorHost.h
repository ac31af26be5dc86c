#pragma once
// The editor side of the scripted AAX host: the host's view container around a view of its own
// window, an editor with parameter controls at given places, and the editors this executable's
// link seam (createPluginGui) hands out next. Main thread only.

#include "platform/aax/AAX_IViewContainer.h"
#include "platform/appkit/NSView.h"
#include "support/FakePluginGui.h"
#include "toolkit_multiwindow/PluginGuiInterface.h"

#include <cstdint>
#include <deque>
#include <mutex>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace halvo::test::aax {

// The editors createPluginGui answers next, in order; null once none is left.
inline std::deque<Toolkit::PluginGuiInterface*> preparedEditors;
inline bool editorFactoryThrows = false;

inline Toolkit::PluginGuiInterface* nextPreparedEditor() {
    if (editorFactoryThrows)
        throw std::runtime_error("no editor today");
    if (preparedEditors.empty())
        return nullptr;
    Toolkit::PluginGuiInterface* editor = preparedEditors.front();
    preparedEditors.pop_front();
    return editor;
}

// A FakePluginGui whose window 0 has parameter controls: rectangles in pixels, each naming the
// plug-in's parameter index. Everything else is the fake's.
class ParameterAreaGui final : public Toolkit::PluginGuiInterface {
  public:
    struct Area {
        int left, top, right, bottom; // pixels, right and bottom excluded
        int index;
    };

    FakePluginGui fake;
    std::vector<Area> areas;

    void destroy() override { fake.destroy(); }
    bool create(Toolkit::PluginInterface* plugin, Toolkit::OSInterface* os) override {
        return fake.create(plugin, os);
    }
    void* getPixels(int id) override { return fake.getPixels(id); }
    int getWidth(int id) override { return fake.getWidth(id); }
    int getHeight(int id) override { return fake.getHeight(id); }
    int getMinWidth(int id) override { return fake.getMinWidth(id); }
    int getMinHeight(int id) override { return fake.getMinHeight(id); }
    int getMaxWidth(int id) override { return fake.getMaxWidth(id); }
    int getMaxHeight(int id) override { return fake.getMaxHeight(id); }
    int getBytesPerRow(int id) override { return fake.getBytesPerRow(id); }
    void paint(int id) override { fake.paint(id); }
    bool mouseDown(int id, int x, int y, int button) override { return fake.mouseDown(id, x, y, button); }
    bool mouseUp(int id, int x, int y, int button) override { return fake.mouseUp(id, x, y, button); }
    bool mouseMove(int id, int x, int y) override { return fake.mouseMove(id, x, y); }
    bool mouseWheel(int id, int x, int y, float dx, float dy) override {
        return fake.mouseWheel(id, x, y, dx, dy);
    }
    void mouseLeave(int id) override { fake.mouseLeave(id); }
    bool keyDown(int id, int key) override { return fake.keyDown(id, key); }
    bool keyUp(int id, int key) override { return fake.keyUp(id, key); }
    bool textInput(int id, const char* text) override { return fake.textInput(id, text); }
    void modifiersChanged(int id) override { fake.modifiersChanged(id); }
    void tick() override { fake.tick(); }
    int getParameterIndexAt(int id, int x, int y) override {
        fake.getParameterIndexAt(id, x, y); // recorded
        for (const Area& area : areas)
            if (id == 0 && x >= area.left && x < area.right && y >= area.top && y < area.bottom)
                return area.index;
        return -1;
    }
    void closeWindow(int id) override { fake.closeWindow(id); }
    void setWindowGeometry(int id, int x, int y, int w, int h) override {
        fake.setWindowGeometry(id, x, y, w, h);
    }
    void setWindowScale(int id, float scale) override { fake.setWindowScale(id, scale); }
    void setScaleFactor(float scale) override { fake.setScaleFactor(scale); }
    void windowDestroyed(int id) override { fake.windowDestroyed(id); }
    int getWindowIds(int* ids) override { return fake.getWindowIds(ids); }
    int getParentWindowId(int id) override { return fake.getParentWindowId(id); }
    int getWindowFlags(int id) override { return fake.getWindowFlags(id); }
    void getWindowTitle(int id, char* title) override { fake.getWindowTitle(id, title); }
    float getWindowAlpha(int id) override { return fake.getWindowAlpha(id); }
    int getWindowX(int id) override { return fake.getWindowX(id); }
    int getWindowY(int id) override { return fake.getWindowY(id); }
    bool isWindowVisible(int id) override { return fake.isWindowVisible(id); }
    bool dragEnter(int id, int x, int y, int kind, const char* text) override {
        return fake.dragEnter(id, x, y, kind, text);
    }
    bool dragMove(int id, int x, int y) override { return fake.dragMove(id, x, y); }
    bool dragLeave(int id) override { return fake.dragLeave(id); }
    bool dragDrop(int id, int x, int y, int kind, const char* text) override {
        return fake.dragDrop(id, x, y, kind, text);
    }
    bool getDragDropEnabled(int id) override { return fake.getDragDropEnabled(id); }
};

// The host's container around one of its views. Calls are recorded as text ("down gain 9",
// "size 300x400" as width x height); the answers are set by the test.
class HostViewContainer final : public AAX_IViewContainer {
  public:
    std::int32_t GetType() override { return type; }
    void* GetPtr() override { return view; }
    AAX_Result GetModifiers(std::uint32_t* outModifiers) override {
        if (modifiersResult == AAX_SUCCESS)
            *outModifiers = modifiers;
        return modifiersResult;
    }
    AAX_Result SetViewSize(AAX_Point& inSize) override {
        record("size " + std::to_string(static_cast<int>(inSize.horz)) + "x" +
               std::to_string(static_cast<int>(inSize.vert)));
        return sizeResult;
    }
    AAX_Result HandleParameterMouseDown(AAX_CParamID id, std::uint32_t modifierBits) override {
        return mouse("down", id, modifierBits);
    }
    AAX_Result HandleParameterMouseDrag(AAX_CParamID id, std::uint32_t modifierBits) override {
        return mouse("drag", id, modifierBits);
    }
    AAX_Result HandleParameterMouseUp(AAX_CParamID id, std::uint32_t modifierBits) override {
        return mouse("up", id, modifierBits);
    }

    std::vector<std::string> takeCalls() {
        std::lock_guard lock(mutex);
        return std::exchange(calls, {});
    }

    std::int32_t type = AAX_eViewContainer_Type_NSView;
    platform::NSView* view = nullptr;
    std::uint32_t modifiers = 0;
    AAX_Result modifiersResult = AAX_SUCCESS;
    AAX_Result sizeResult = AAX_SUCCESS;
    AAX_Result mouseResult = AAX_SUCCESS; // the host takes parameter clicks

  private:
    AAX_Result mouse(const char* what, AAX_CParamID id, std::uint32_t modifierBits) {
        record(std::string(what) + " " + (id != nullptr ? id : "<null>") + " " +
               std::to_string(modifierBits));
        return mouseResult;
    }
    void record(std::string call) {
        std::lock_guard lock(mutex);
        calls.push_back(std::move(call));
    }

    std::mutex mutex;
    std::vector<std::string> calls;
};

} // namespace halvo::test::aax
