#include "support/FakePluginGui.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace halvo::test {

namespace {
std::string format(const char* pattern, auto... values) {
    char text[256];
    std::snprintf(text, sizeof text, pattern, values...);
    return text;
}
} // namespace

std::uint32_t FakePluginGui::quadrantColour(int x, int y, int width, int height) {
    const bool right = x >= width / 2;
    const bool bottom = y >= height / 2;
    if (!bottom)
        return right ? kGreen : kRed;
    return right ? kWhite : kBlue;
}

std::vector<std::string> FakePluginGui::callsStartingWith(const std::string& prefix) const {
    std::vector<std::string> found;
    for (const auto& call : calls)
        if (call.rfind(prefix, 0) == 0)
            found.push_back(call);
    return found;
}

FakePluginGui::Window& FakePluginGui::find(int windowId) {
    const auto it = windows.find(windowId);
    if (it != windows.end())
        return it->second;
    missing = Window{};
    return missing;
}

void FakePluginGui::record(std::string call) {
    calls.push_back(call);
    if (onCall)
        onCall(call);
}

void FakePluginGui::destroy() {
    destroyed = true;
    record("destroy()");
    if (deleteOnDestroy)
        delete this;
}

FakePluginGui* FakePluginGui::makeOwnedEditor() {
    auto* gui = new FakePluginGui();
    gui->windows[0].width = 400;
    gui->windows[0].height = 300;
    gui->deleteOnDestroy = true;
    return gui;
}

bool FakePluginGui::create(Toolkit::PluginInterface* pluginObject, Toolkit::OSInterface* windowLayer) {
    plugin = pluginObject;
    os = windowLayer;
    record("create()");
    return true;
}

void* FakePluginGui::getPixels(int windowId) {
    const auto it = buffers.find(windowId);
    return it != buffers.end() && !it->second.empty() ? it->second.data() : nullptr;
}

void FakePluginGui::paint(int windowId) {
    ++paints;
    const Window& w = find(windowId);
    auto& pixels = buffers[windowId];
    pixels.assign(static_cast<std::size_t>(std::max(0, w.width)) * std::max(0, w.height), 0);
    for (int y = 0; y < w.height; ++y)
        for (int x = 0; x < w.width; ++x)
            pixels[static_cast<std::size_t>(y) * w.width + x] = quadrantColour(x, y, w.width, w.height);
    if (w.transparentCorner && !pixels.empty())
        pixels[0] = 0;
    record(format("paint(%d)", windowId));
}

bool FakePluginGui::mouseDown(int windowId, int x, int y, int button) {
    record(format("mouseDown(%d,%d,%d,%d)", windowId, x, y, button));
    return handleMouse;
}

bool FakePluginGui::mouseUp(int windowId, int x, int y, int button) {
    record(format("mouseUp(%d,%d,%d,%d)", windowId, x, y, button));
    return handleMouse;
}

bool FakePluginGui::mouseMove(int windowId, int x, int y) {
    record(format("mouseMove(%d,%d,%d)", windowId, x, y));
    return handleMouse;
}

bool FakePluginGui::mouseWheel(int windowId, int x, int y, float dx, float dy) {
    record(format("mouseWheel(%d,%d,%d,%.9g,%.9g)", windowId, x, y, static_cast<double>(dx),
                  static_cast<double>(dy)));
    return handleMouse;
}

void FakePluginGui::mouseLeave(int windowId) {
    record(format("mouseLeave(%d)", windowId));
}

bool FakePluginGui::keyDown(int windowId, int virtualKey) {
    record(format("keyDown(%d,%d)", windowId, virtualKey));
    return handleKeys;
}

bool FakePluginGui::keyUp(int windowId, int virtualKey) {
    record(format("keyUp(%d,%d)", windowId, virtualKey));
    return handleKeys;
}

bool FakePluginGui::textInput(int windowId, const char* text) {
    record(format("textInput(%d,%s)", windowId, text));
    return handleText;
}

void FakePluginGui::modifiersChanged(int windowId) {
    record(format("modifiersChanged(%d)", windowId));
}

void FakePluginGui::tick() {
    ++ticks;
    record("tick()");
}

int FakePluginGui::getParameterIndexAt(int windowId, int x, int y) {
    record(format("getParameterIndexAt(%d,%d,%d)", windowId, x, y));
    return -1;
}

void FakePluginGui::closeWindow(int windowId) {
    record(format("closeWindow(%d)", windowId));
}

void FakePluginGui::setWindowGeometry(int windowId, int x, int y, int width, int height) {
    record(format("setWindowGeometry(%d,%d,%d,%d,%d)", windowId, x, y, width, height));
}

void FakePluginGui::setWindowScale(int windowId, float scale) {
    record(format("setWindowScale(%d,%g)", windowId, static_cast<double>(scale)));
}

void FakePluginGui::setScaleFactor(float scale) {
    record(format("setScaleFactor(%g)", static_cast<double>(scale)));
}

void FakePluginGui::windowDestroyed(int windowId) {
    record(format("windowDestroyed(%d)", windowId));
}

int FakePluginGui::getWindowIds(int* ids) {
    std::vector<int> order = windowOrder;
    if (order.empty())
        for (const auto& [id, window] : windows)
            order.push_back(id);
    const int count = std::min(static_cast<int>(order.size()), kMaxWindowIds);
    std::copy_n(order.begin(), count, ids);
    return reportedIdCount >= 0 ? reportedIdCount : count;
}

void FakePluginGui::getWindowTitle(int windowId, char* title) {
    const std::string& text = find(windowId).title;
    if (unterminatedTitles) {
        std::memset(title, 'x', kMaxTitleBytes);
        return;
    }
    const std::size_t n = std::min(text.size(), static_cast<std::size_t>(kMaxTitleBytes - 1));
    std::memcpy(title, text.data(), n);
    title[n] = '\0';
}

bool FakePluginGui::dragEnter(int windowId, int x, int y, int kind, const char* text) {
    record(format("dragEnter(%d,%d,%d,%d,", windowId, x, y, kind) + text + ")");
    return acceptDrops;
}

bool FakePluginGui::dragMove(int windowId, int x, int y) {
    record(format("dragMove(%d,%d,%d)", windowId, x, y));
    return acceptDrops;
}

bool FakePluginGui::dragLeave(int windowId) {
    record(format("dragLeave(%d)", windowId));
    return false;
}

bool FakePluginGui::dragDrop(int windowId, int x, int y, int kind, const char* text) {
    record(format("dragDrop(%d,%d,%d,%d,", windowId, x, y, kind) + text + ")");
    return acceptDrops;
}

} // namespace halvo::test
