// The root functions that the editor object calls. Window events carry pixels of their window;
// each is divided by that window's own scale. Window positions are points both ways.

// The editor's root widget (made by init) and the picture gallery, when shown.
widget := null;
tarrowGallery := null;

function tick() {
    if (hasRootSlot("getPostedNotifications")) {
        foreach (word in getPostedNotifications())
            sendNotification(word);
    }
    var once = tickOnceObjects;
    ::tickOnceObjects = [];
    foreach (entry in once) {
        try {
            callEntry(entry, "tick");
        } catch (error) {
            printError("tick: " + error);
        }
    }
    foreach (entry in clone tickObjects) {
        try {
            callEntry(entry, "tick");
        } catch (error) {
            printError("tick: " + error);
        }
    }
    ::tickCounter = tickCounter + 1;
}

function sendNotification(id) {
    if (!(id in observers))
        return;
    foreach (pair in clone observers[id]) {
        try {
            pair[1].call(pair[0]);
        } catch (error) {
            printError("observer of " + id + ": " + error);
        }
    }
}

function setScaleFactor(newScaleFactor) {
    ::scaleFactor = newScaleFactor;
    foreach (id, w in windows)
        w.scale_changed();
}

// A load inside an input event (a click that loads a preset or switches A/B) would replace the
// views under the event: the views follow on the next tick instead.
function loadData(newData) {
    data.load(newData);
    ++dataLoadCount;
    if (inputDepth > 0)
        executeLater(applyLoadedData);
    else
        applyLoadedData();
}

// Loads so far: an editor opened over a saved state shows that state's views, not the defaults.
dataLoadCount := 0;

function applyLoadedData() {
    foreach (w in clone mouseGrabber)
        w.cancelGesture();
    if (pressedTarget != null) {
        pressedTarget.cancelGesture();
        pressedTarget.pressed = false;
        ::pressedTarget = null;
    }
    if (widget != null && ("dataLoaded" in widget))
        widget.dataLoaded();
}

function saveData() {
    return data.save();
}

function setLoadedBitmap(id, bitmap) {
    if (tarrowGallery != null)
        tarrowGallery.setLoadedBitmap(id, bitmap);
}

function paint(windowId) {
    windows[windowId].windowPaint();
}

// Runs an input handler, counting it as an event in progress.
function inputEvent(f) {
    ::inputDepth = inputDepth + 1;
    var result = null;
    try {
        result = f();
    } catch (error) {
        ::inputDepth = inputDepth - 1;
        throw error;
    }
    ::inputDepth = inputDepth - 1;
    return result;
}

function mouseDown(windowId, x, y, button) {
    var w = windows[windowId];
    var s = w.pixelScale();
    return inputEvent(function() : (w, x, y, s, button) {
        return w.windowMouseDown(x / s, y / s, button);
    });
}

function mouseUp(windowId, x, y, button) {
    var w = windows[windowId];
    var s = w.pixelScale();
    return inputEvent(function() : (w, x, y, s, button) {
        return w.windowMouseUp(x / s, y / s, button);
    });
}

function mouseMove(windowId, x, y) {
    var w = windows[windowId];
    var s = w.pixelScale();
    return w.windowMouseMove(x / s, y / s);
}

function dragMove(windowId, x, y) {
    var w = windows[windowId];
    var s = w.pixelScale();
    return w.windowMouseMove(x / s, y / s);
}

function mouseWheel(windowId, x, y, dx, dy) {
    var w = windows[windowId];
    var s = w.pixelScale();
    return w.windowMouseWheel(x / s, y / s, dx, dy);
}

function mouseLeave(windowId) {
    windows[windowId].windowMouseLeave();
}

function keyDown(windowId, key) {
    if (keyGrabber.len() == 0)
        return false;
    var target = keyGrabber.top();
    return inputEvent(function() : (target, key) {
        return target.keyDown(key);
    });
}

function keyUp(windowId, key) {
    if (keyGrabber.len() == 0)
        return false;
    return keyGrabber.top().keyUp(key);
}

function textInput(windowId, text) {
    if (keyGrabber.len() == 0)
        return false;
    var target = keyGrabber.top();
    return inputEvent(function() : (target, text) {
        return target.textInput(text);
    });
}

function modifiersChanged(windowId) {
    foreach (entry in clone modifiersChangedObjects)
        callEntry(entry, "modifiersChanged");
}

function getDragDropEnabled(windowId) {
    return windows[windowId].dragDropEnabled;
}

// Dragged text as a node: JSON texts with members as they are, anything else as plain text.
function dragNode(text) {
    var node = stringToNode(text);
    if (node == null || (typeof node != "table" && typeof node != "array") || node.len() == 0)
        node = {type = "text", data = text};
    return node;
}

function dragEnter(windowId, x, y, type, text) {
    var w = windows[windowId];
    var s = w.pixelScale();
    w.windowStartDrag(x / s, y / s, dragNode(text), w.allowSystemDragDrop);
    return true;
}

function dragDrop(windowId, x, y, type, text) {
    var w = windows[windowId];
    var s = w.pixelScale();
    var node = dragNode(text);
    w.dragData = node;
    return inputEvent(function() : (w, x, y, s, node) {
        return w.internalDragDrop(x / s, y / s, node) == true;
    });
}

function dragLeave(windowId) {
    return windows[windowId].windowStopDrag();
}

function getParameterIndexAt(windowId, x, y) {
    var w = windows[windowId];
    var s = w.pixelScale();
    return w.windowGetParameterIndexAt(x / s, y / s);
}

// Limits in pixels: points times the window's own scale, once.
function getMinWidth(windowId) {
    var w = windows[windowId];
    return w.minWidth * w.pixelScale();
}

function getMinHeight(windowId) {
    var w = windows[windowId];
    return w.minHeight * w.pixelScale();
}

function getMaxWidth(windowId) {
    var w = windows[windowId];
    return w.maxWidth * w.pixelScale();
}

function getMaxHeight(windowId) {
    var w = windows[windowId];
    return w.maxHeight * w.pixelScale();
}

function getWidth(windowId) {
    var w = windows[windowId];
    w.ensureBitmap();
    return w.bitmap != null ? w.bitmap.width() : w.pixelWidth();
}

function getHeight(windowId) {
    var w = windows[windowId];
    w.ensureBitmap();
    return w.bitmap != null ? w.bitmap.height() : w.pixelHeight();
}

function getPixels(windowId) {
    var w = windows[windowId];
    w.ensureBitmap();
    return w.bitmap != null ? w.bitmap.pixels() : null;
}

function getBytesPerRow(windowId) {
    return 4 * getWidth(windowId).tointeger();
}

function getWindowX(windowId) {
    return windows[windowId].windowX;
}

function getWindowY(windowId) {
    return windows[windowId].windowY;
}

function isWindowVisible(windowId) {
    return windows[windowId]._visible;
}

function getWindowFlags(windowId) {
    return windows[windowId].flags;
}

function getWindowTitle(windowId) {
    return windows[windowId].title;
}

function getWindowAlpha(windowId) {
    return windows[windowId].alpha;
}

function getParentWindowId(windowId) {
    var w = windows[windowId];
    if (w.parentWidget == null)
        return -1;
    var parentWindow = w.parentWidget.windowWidget();
    return parentWindow != null ? parentWindow.windowId : -1;
}

function getWindowIds() {
    var ids = [];
    foreach (id, w in windows)
        ids.append(id);
    ids.sort();
    return ids;
}

// Position in points as it is; the size from pixels of this window.
function setWindowGeometry(windowId, x, y, width, height) {
    var w = windows[windowId];
    var s = w.pixelScale();
    w.setGeometry(x, y, width / s, height / s);
}

function setWindowScale(windowId, newScale) {
    var w = windows[windowId];
    if (newScale > 0 && newScale != w.scale) {
        w.scale = newScale;
        w.fullRepaint = true;
    }
}

function closeWindow(windowId) {
    windows[windowId].close();
}

function windowDestroyed(windowId) {
    windows[windowId].destroy();
}
