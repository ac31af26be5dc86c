#include "RecordingOSInterface.h"

#include <cstdio>
#include <initializer_list>

namespace halvo::test {

namespace {

std::string recordedInts(std::initializer_list<int> values) {
    std::string out;
    for (int v : values) {
        out += ' ';
        out += std::to_string(v);
    }
    return out;
}

std::string recordedPointer(const void* p) {
    return p == nullptr ? " null" : " ptr";
}

std::string recordedFloat(float f) {
    char text[32];
    std::snprintf(text, sizeof text, " %g", static_cast<double>(f));
    return text;
}

// Appends rather than chaining operator+, which GCC 12 at -O3 misreads as overlapping copies.
template <class... Parts> std::string joined(const Parts&... parts) {
    std::string out;
    (out.append(parts), ...);
    return out;
}

} // namespace

void RecordingOSInterface::record(const std::string& line) {
    calls.push_back(line);
}

void RecordingOSInterface::setCursorPosition(int x, int y) {
    record(joined("setCursorPosition", recordedInts({x, y})));
}
int RecordingOSInterface::getCursorX() {
    record("getCursorX");
    return cursorX;
}
int RecordingOSInterface::getCursorY() {
    record("getCursorY");
    return cursorY;
}
void RecordingOSInterface::setCursor(int windowId, int cursorId) {
    record(joined("setCursor", recordedInts({windowId, cursorId})));
}
void RecordingOSInterface::setCursorImage(int windowId, const void* pixels, int width, int height, int hotX,
                                          int hotY) {
    record(joined("setCursorImage", recordedInts({windowId}), recordedPointer(pixels),
                  recordedInts({width, height, hotX, hotY})));
}
void RecordingOSInterface::setDragDropEnabled(int windowId, bool enabled) {
    record(joined("setDragDropEnabled", recordedInts({windowId}), (enabled ? " true" : " false")));
}
void RecordingOSInterface::startDrag(int windowId, int kind, const char* data, const void* pixels, int width,
                                     int height, int hotX, int hotY) {
    record(joined("startDrag", recordedInts({windowId, kind}), " ", (data == nullptr ? "null" : data),
                  recordedPointer(pixels), recordedInts({width, height, hotX, hotY})));
}
void RecordingOSInterface::updateWindow(int windowId, int x, int y, int width, int height) {
    record(joined("updateWindow", recordedInts({windowId, x, y, width, height})));
}
bool RecordingOSInterface::createWindow(int windowId) {
    record(joined("createWindow", recordedInts({windowId})));
    return createResult;
}
void RecordingOSInterface::destroyWindow(int windowId) {
    record(joined("destroyWindow", recordedInts({windowId})));
}
void RecordingOSInterface::windowGeometryChanged(int windowId) {
    record(joined("windowGeometryChanged", recordedInts({windowId})));
}
void RecordingOSInterface::windowVisibleChanged(int windowId) {
    record(joined("windowVisibleChanged", recordedInts({windowId})));
}
int RecordingOSInterface::getModifiers() {
    record("getModifiers");
    return modifiers;
}
void RecordingOSInterface::grabMouse(int windowId) {
    record(joined("grabMouse", recordedInts({windowId})));
}
void RecordingOSInterface::releaseMouse(int windowId) {
    record(joined("releaseMouse", recordedInts({windowId})));
}
void RecordingOSInterface::grabKeyboard(int windowId) {
    record(joined("grabKeyboard", recordedInts({windowId})));
}
void RecordingOSInterface::releaseKeyboard(int windowId) {
    record(joined("releaseKeyboard", recordedInts({windowId})));
}
int RecordingOSInterface::getScreenWidth(int windowId) {
    record(joined("getScreenWidth", recordedInts({windowId})));
    return screenWidth;
}
int RecordingOSInterface::getScreenHeight(int windowId) {
    record(joined("getScreenHeight", recordedInts({windowId})));
    return screenHeight;
}
Toolkit::OSInterface::Rect RecordingOSInterface::getScreenWorkArea(int windowId) {
    record(joined("getScreenWorkArea", recordedInts({windowId})));
    return workArea;
}
int RecordingOSInterface::getWindowScreenX(int windowId) {
    record(joined("getWindowScreenX", recordedInts({windowId})));
    return windowScreenX;
}
int RecordingOSInterface::getWindowScreenY(int windowId) {
    record(joined("getWindowScreenY", recordedInts({windowId})));
    return windowScreenY;
}
float RecordingOSInterface::getWindowScale(int windowId) {
    record(joined("getWindowScale", recordedInts({windowId})));
    return windowScale;
}
float RecordingOSInterface::getSystemScale() {
    record("getSystemScale");
    return systemScale;
}
void RecordingOSInterface::raiseWindow(int windowId) {
    record(joined("raiseWindow", recordedInts({windowId})));
}
void RecordingOSInterface::setWindowAlpha(int windowId, float alpha) {
    record(joined("setWindowAlpha", recordedInts({windowId}), recordedFloat(alpha)));
}
void RecordingOSInterface::setClipboardText(const char* text) {
    record(joined(std::string("setClipboardText "), (text == nullptr ? "null" : text)));
    clipboard = text == nullptr ? "" : text;
}
const char* RecordingOSInterface::getClipboardText() {
    record("getClipboardText");
    return clipboardAbsent ? nullptr : clipboard.c_str();
}
void RecordingOSInterface::openUrl(const char* url) {
    record(joined(std::string("openUrl "), (url == nullptr ? "null" : url)));
}

} // namespace halvo::test
