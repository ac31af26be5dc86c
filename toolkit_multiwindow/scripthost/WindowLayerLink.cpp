#include "toolkit_multiwindow/scripthost/WindowLayerLink.h"

#include <stdexcept>

namespace Toolkit {

OSInterface& WindowLayerLink::layer() const {
    if (target == nullptr)
        throw std::runtime_error(kWindowGone);
    return *target;
}

void WindowLayerLink::setCursorPosition(int x, int y) {
    layer().setCursorPosition(x, y);
}
int WindowLayerLink::getCursorX() {
    return layer().getCursorX();
}
int WindowLayerLink::getCursorY() {
    return layer().getCursorY();
}
void WindowLayerLink::setCursor(int windowId, int cursorId) {
    layer().setCursor(windowId, cursorId);
}
void WindowLayerLink::setCursorImage(int windowId, const void* pixels, int width, int height, int hotX,
                                     int hotY) {
    layer().setCursorImage(windowId, pixels, width, height, hotX, hotY);
}
void WindowLayerLink::setDragDropEnabled(int windowId, bool enabled) {
    layer().setDragDropEnabled(windowId, enabled);
}
void WindowLayerLink::startDrag(int windowId, int kind, const char* data, const void* pixels, int width,
                                int height, int hotX, int hotY) {
    layer().startDrag(windowId, kind, data, pixels, width, height, hotX, hotY);
}
void WindowLayerLink::updateWindow(int windowId, int x, int y, int width, int height) {
    layer().updateWindow(windowId, x, y, width, height);
}
bool WindowLayerLink::createWindow(int windowId) {
    return layer().createWindow(windowId);
}
void WindowLayerLink::destroyWindow(int windowId) {
    layer().destroyWindow(windowId);
}
void WindowLayerLink::windowGeometryChanged(int windowId) {
    layer().windowGeometryChanged(windowId);
}
void WindowLayerLink::windowVisibleChanged(int windowId) {
    layer().windowVisibleChanged(windowId);
}
int WindowLayerLink::getModifiers() {
    return layer().getModifiers();
}
void WindowLayerLink::grabMouse(int windowId) {
    layer().grabMouse(windowId);
}
void WindowLayerLink::releaseMouse(int windowId) {
    layer().releaseMouse(windowId);
}
void WindowLayerLink::grabKeyboard(int windowId) {
    layer().grabKeyboard(windowId);
}
void WindowLayerLink::releaseKeyboard(int windowId) {
    layer().releaseKeyboard(windowId);
}
int WindowLayerLink::getScreenWidth(int windowId) {
    return layer().getScreenWidth(windowId);
}
int WindowLayerLink::getScreenHeight(int windowId) {
    return layer().getScreenHeight(windowId);
}
OSInterface::Rect WindowLayerLink::getScreenWorkArea(int windowId) {
    return layer().getScreenWorkArea(windowId);
}
int WindowLayerLink::getWindowScreenX(int windowId) {
    return layer().getWindowScreenX(windowId);
}
int WindowLayerLink::getWindowScreenY(int windowId) {
    return layer().getWindowScreenY(windowId);
}
float WindowLayerLink::getWindowScale(int windowId) {
    return layer().getWindowScale(windowId);
}
float WindowLayerLink::getSystemScale() {
    return layer().getSystemScale();
}
void WindowLayerLink::raiseWindow(int windowId) {
    layer().raiseWindow(windowId);
}
void WindowLayerLink::setWindowAlpha(int windowId, float alpha) {
    layer().setWindowAlpha(windowId, alpha);
}
void WindowLayerLink::setClipboardText(const char* text) {
    layer().setClipboardText(text);
}
const char* WindowLayerLink::getClipboardText() {
    return layer().getClipboardText();
}
void WindowLayerLink::openUrl(const char* url) {
    layer().openUrl(url);
}

} // namespace Toolkit
