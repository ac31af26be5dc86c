// Widgets: geometry in units relative to the parent, children painted in order, mouse routing,
// and the window widget (a widget with a window id) that the editor object talks to.
//
// Units: layout is in editor units. A window shows its units at its zoom (points = units x zoom)
// and its pixels are points x its backing scale ("scale" from the host, scaleFactor until then).
// Screen positions (windowX, windowY) are points.

// The remembered press of the double-click test; button -1000 never matches.
lastPress := {tick = -1000, x = -1000, y = -1000, button = -1000, windowId = -1};
kDoubleClickTicks := 24;
kDoubleClickDistance := 5;
// The widget a press went to (it gets the drag and the release), and its window.
pressedTarget := null;

function resetLastPress() {
    ::lastPress = {tick = -1000, x = -1000, y = -1000, button = -1000, windowId = -1};
}

// Painting helpers.
function fillRect(p, x, y, w, h, color) {
    p.resetPath();
    p.rect(x, y, w, h);
    p.setColor(color);
    p.fill();
}

function fillRoundRect(p, x, y, w, h, r, color) {
    p.resetPath();
    p.roundRect(x, y, w, h, r, r);
    p.setColor(color);
    p.fill();
}

function strokeRoundRect(p, x, y, w, h, r, width, color) {
    p.resetPath();
    p.roundRect(x, y, w, h, r, r);
    p.setColor(color);
    p.setStyle(Painter.STYLE_Stroke);
    p.setStrokeWidth(width);
    p.stroke();
    p.setStyle(Painter.STYLE_Fill);
}

// An arc of a circle, stroked with the painter's current stroke settings. Angles in degrees,
// clockwise from 3 o'clock; the path is reset afterwards so that the next arc starts clean.
function strokeArc(p, cx, cy, r, startDegrees, sweepDegrees, color) {
    p.resetPath();
    p.arc(cx - r, cy - r, 2 * r, 2 * r, startDegrees, sweepDegrees);
    p.setColor(color);
    p.stroke();
    p.resetPath();
}

function fabsOf(v) {
    return v < 0 ? -v : v;
}

// Text in a box, aligned (Painter.ALIGN_*) horizontally and centred vertically.
function drawAlignedText(p, text, x, y, w, h, align) {
    p.setTextAlign(align);
    p.drawTextRect(text, x, y, w, h);
}

class AnchorSource {
    constructor() {}
}

class Widget extends Object {
    name = "";
    parentWidget = null;
    children = null;
    x = 0.0;
    y = 0.0;
    width = 0.0;
    height = 0.0;
    _visible = true;
    enabled = true;
    hovered = false;
    pressed = false;
    // The plug-in parameter this widget edits (-1: none), for the host's lookup under the mouse.
    parameterIndex = -1;

    // Window members, used when windowId >= 0.
    windowId = -1;
    scale = null;
    zoom = 1.0;
    minZoom = 1.0;
    maxZoom = 1.0;
    windowX = 0;
    windowY = 0;
    bitmap = null;
    flags = 0;
    title = "";
    alpha = 1.0;
    minWidth = 0;
    minHeight = 0;
    maxWidth = 0;
    maxHeight = 0;
    dirtyRect = null;
    fullRepaint = true;
    dragData = null;
    dragDropEnabled = false;
    allowSystemDragDrop = false;
    hoverWidget = null;
    backgroundColor = 0xFF000000;

    constructor(owner) {
        Object.constructor.call(this);
        children = [];
        if (owner != null)
            owner.addChild(this);
    }

    // --- tree and geometry ---

    function addChild(child) {
        child.parentWidget = this;
        children.append(child);
        child.update();
    }

    function removeChild(child) {
        var i = indexOf(children, child);
        if (i >= 0) {
            child.update();
            children.remove(i);
            child.parentWidget = null;
        }
    }

    function isWindow() {
        return windowId >= 0;
    }

    // The window widget this widget shows in, or null.
    function windowWidget() {
        var w = this;
        while (w != null && !w.isWindow())
            w = w.parentWidget;
        return w;
    }

    // This widget's origin in its window's units.
    function positionInWindow() {
        var px = 0.0;
        var py = 0.0;
        var w = this;
        while (w != null && !w.isWindow()) {
            px += w.x;
            py += w.y;
            w = w.parentWidget;
        }
        return [px, py];
    }

    function isVisible() {
        var w = this;
        while (w != null) {
            if (!w._visible)
                return false;
            if (w.isWindow())
                return true;
            w = w.parentWidget;
        }
        return false;
    }

    function setVisible(on) {
        if (_visible == on)
            return;
        if (!on)
            update();
        _visible = on;
        if (on)
            update();
        if (isWindow() && hasRootSlot("os") && ::os != null)
            ::os.windowVisibleChanged(windowId);
    }

    function setGeometry(nx, ny, nw, nh) {
        if (isWindow())
            return setWindowGeometry(nx, ny, nw, nh);
        var resizedNow = nw != width || nh != height;
        update();
        x = nx;
        y = ny;
        width = nw;
        height = nh;
        update();
        if (resizedNow)
            resized();
    }

    function contains(px, py) {
        return px >= 0 && py >= 0 && px < width && py < height;
    }

    // The deepest visible, enabled widget under (px, py) of this widget's frame, and the point in
    // its frame: [widget, x, y].
    function widgetAt(px, py) {
        for (var i = children.len() - 1; i >= 0; --i) {
            var c = children[i];
            if (!c._visible || !c.enabled || c.isWindow())
                continue;
            var lx = px - c.x;
            var ly = py - c.y;
            if (c.contains(lx, ly))
                return c.widgetAt(lx, ly);
        }
        return [this, px, py];
    }

    // A point of this widget's frame in the frame of `other` (same window).
    function mapTo(other, px, py) {
        var mine = positionInWindow();
        var theirs = other.positionInWindow();
        return [px + mine[0] - theirs[0], py + mine[1] - theirs[1]];
    }

    // --- hooks for derived widgets (null: not handled) ---

    function paint(p) {}
    function resized() {}
    function mouseDown(px, py, button) {
        return null;
    }
    function mouseUp(px, py, button) {
        return null;
    }
    function mouseDrag(px, py) {
        return null;
    }
    function mouseMove(px, py) {
        return null;
    }
    function doubleClick(px, py, button) {
        return null;
    }
    function mouseWheel(px, py, dx, dy) {
        return null;
    }
    function mouseEnter() {}
    function mouseExit() {}
    function keyDown(key) {
        return false;
    }
    function keyUp(key) {
        return false;
    }
    function textInput(text) {
        return false;
    }
    // An edit gesture in progress is ended (a state load replaces the views under it).
    function cancelGesture() {}

    // --- drawing ---

    function update() {
        updateRect(0, 0, width, height);
    }

    function updateRect(rx, ry, rw, rh) {
        if (!_visible)
            return;
        var win = windowWidget();
        if (win == null)
            return;
        var origin = positionInWindow();
        win.invalidate(origin[0] + rx, origin[1] + ry, rw, rh);
    }

    function paintTree(p) {
        if (!_visible)
            return;
        p.save();
        p.translate(x, y);
        paint(p);
        foreach (c in children)
            if (!c.isWindow())
                c.paintTree(p);
        p.restore();
    }

    function setHovered(on) {
        if (hovered == on)
            return;
        hovered = on;
        if (on)
            mouseEnter();
        else
            mouseExit();
        update();
    }

    // --- mouse delivery inside this widget's subtree ---

    // Offers the press to the widget under the point and then to its parents, until one takes it.
    function internalMouseDown(px, py, button) {
        return deliverPress(px, py, button, false);
    }

    function internalDoubleClick(px, py, button) {
        var result = deliverPress(px, py, button, true);
        return result != null ? result : deliverPress(px, py, button, false);
    }

    function deliverPress(px, py, button, isDouble) {
        var hit = widgetAt(px, py);
        var w = hit[0];
        var lx = hit[1];
        var ly = hit[2];
        while (w != null) {
            var result = isDouble ? w.doubleClick(lx, ly, button) : w.mouseDown(lx, ly, button);
            if (result != null) {
                if (!isDouble || result) {
                    ::pressedTarget = w;
                    w.pressed = true;
                    w.update();
                }
                return result;
            }
            if (w == this || w.isWindow())
                break;
            lx += w.x;
            ly += w.y;
            w = w.parentWidget;
        }
        return null;
    }

    // --- window ---

    // Makes this widget a window of its own: it takes the next id, enters `windows` and asks the
    // window system for it. Units are width x height; zoom limits give the size range.
    function makeWindow(unitWidth, unitHeight, zoomMin, zoomMax) {
        if (parentWidget != null) {
            var i = indexOf(parentWidget.children, this);
            if (i >= 0)
                parentWidget.children.remove(i);
        }
        width = unitWidth;
        height = unitHeight;
        minZoom = zoomMin;
        maxZoom = zoomMax;
        zoom = clamp(zoom, minZoom, maxZoom);
        minWidth = ceilUnits(unitWidth * minZoom);
        minHeight = ceilUnits(unitHeight * minZoom);
        maxWidth = ceilUnits(unitWidth * maxZoom);
        maxHeight = ceilUnits(unitHeight * maxZoom);
        windowId = ::windowIdCounter;
        ::windowIdCounter = ::windowIdCounter + 1;
        ::windows[windowId] := this;
        fullRepaint = true;
        if (hasRootSlot("os") && ::os != null)
            ::os.createWindow(windowId);
    }

    function ceilUnits(value) {
        var i = value.tointeger();
        return i < value ? i + 1 : i;
    }

    // The backing scale: the host's for this window, the editor's until the host told it.
    function pixelScale() {
        var s = scale != null ? scale : ::scaleFactor;
        return s > 0 ? s : 1.0;
    }

    // Window size in points and in pixels.
    function pointWidth() {
        return ceilUnits(width * zoom);
    }
    function pointHeight() {
        return ceilUnits(height * zoom);
    }
    function pixelWidth() {
        return ceilUnits(width * zoom * pixelScale());
    }
    function pixelHeight() {
        return ceilUnits(height * zoom * pixelScale());
    }

    // The pixel buffer matches the window's size in pixels.
    function ensureBitmap() {
        if (!hasRootSlot("Bitmap"))
            return;
        var w = pixelWidth();
        var h = pixelHeight();
        if (bitmap != null && bitmap.width().tointeger() == w && bitmap.height().tointeger() == h)
            return;
        bitmap = Bitmap();
        bitmap.init(w, h);
        fullRepaint = true;
    }

    function scale_changed() {
        if (scale == null) {
            fullRepaint = true;
            if (hasRootSlot("os") && ::os != null)
                ::os.windowGeometryChanged(windowId);
        }
    }

    // Marks a rectangle of units for painting and tells the window system (pixels).
    function invalidate(ux, uy, uw, uh) {
        if (!isWindow())
            return;
        var s = zoom * pixelScale();
        var x0 = clamp(::floor(ux * s), 0, pixelWidth()).tointeger();
        var y0 = clamp(::floor(uy * s), 0, pixelHeight()).tointeger();
        var x1 = clamp(::ceil((ux + uw) * s), 0, pixelWidth()).tointeger();
        var y1 = clamp(::ceil((uy + uh) * s), 0, pixelHeight()).tointeger();
        if (x1 <= x0 || y1 <= y0)
            return;
        if (dirtyRect == null) {
            dirtyRect = [x0, y0, x1, y1];
        } else {
            dirtyRect[0] = min(dirtyRect[0], x0);
            dirtyRect[1] = min(dirtyRect[1], y0);
            dirtyRect[2] = max(dirtyRect[2], x1);
            dirtyRect[3] = max(dirtyRect[3], y1);
        }
        if (hasRootSlot("os") && ::os != null)
            ::os.updateWindow(windowId, x0, y0, x1 - x0, y1 - y0);
    }

    function windowPaint() {
        ensureBitmap();
        if (bitmap == null || !hasRootSlot("Painter"))
            return;
        if (!fullRepaint && dirtyRect == null)
            return;
        var p = Painter();
        p.init(bitmap);
        p.save();
        if (!fullRepaint)
            p.clipRecti(dirtyRect[0], dirtyRect[1], dirtyRect[2] - dirtyRect[0], dirtyRect[3] - dirtyRect[1]);
        var s = zoom * pixelScale();
        p.scale(s, s);
        fillRect(p, 0, 0, width, height, backgroundColor);
        paint(p);
        foreach (c in children)
            if (!c.isWindow())
                c.paintTree(p);
        p.restore();
        p.flush();
        fullRepaint = false;
        dirtyRect = null;
    }

    // The target's frame for a point of this window (units); across windows by screen position.
    function pointForTarget(target, ux, uy) {
        var targetWindow = target.windowWidget();
        if (targetWindow == null)
            return [ux, uy];
        var wx = ux;
        var wy = uy;
        if (targetWindow != this) {
            var sx = windowX + ux * zoom;
            var sy = windowY + uy * zoom;
            wx = (sx - targetWindow.windowX) / targetWindow.zoom;
            wy = (sy - targetWindow.windowY) / targetWindow.zoom;
        }
        var origin = target.positionInWindow();
        return [wx - origin[0], wy - origin[1]];
    }

    // The widget that a press goes to: a mouse grabber, a modal widget, or this window.
    function pressTarget() {
        if (::mouseGrabber.len() > 0)
            return ::mouseGrabber.top();
        if (::modalWidget.len() > 0)
            return ::modalWidget.top();
        return this;
    }

    // x and y in points of this window.
    function windowMouseDown(px, py, button) {
        var ux = px / zoom;
        var uy = py / zoom;
        var target = pressTarget();
        var local = pointForTarget(target, ux, uy);
        var result = null;
        var last = ::lastPress;
        if (::tickCounter - last.tick <= kDoubleClickTicks && last.windowId == windowId &&
            fabsOf(ux - last.x) <= kDoubleClickDistance && fabsOf(uy - last.y) <= kDoubleClickDistance &&
            button == last.button) {
            resetLastPress();
            result = target.internalDoubleClick(local[0], local[1], button);
        } else {
            ::lastPress = {tick = ::tickCounter, x = ux, y = uy, button = button, windowId = windowId};
            result = target.internalMouseDown(local[0], local[1], button);
        }
        return result != null;
    }

    function windowMouseUp(px, py, button) {
        var ux = px / zoom;
        var uy = py / zoom;
        var target = ::pressedTarget;
        ::pressedTarget = null;
        if (target == null) {
            var t = pressTarget();
            if (t == this)
                return false;
            var l = pointForTarget(t, ux, uy);
            return t.mouseUp(l[0], l[1], button) != null;
        }
        target.pressed = false;
        target.update();
        var local = pointForTarget(target, ux, uy);
        return target.mouseUp(local[0], local[1], button) != null;
    }

    function windowMouseMove(px, py) {
        var ux = px / zoom;
        var uy = py / zoom;
        if (::pressedTarget != null) {
            var local = pointForTarget(::pressedTarget, ux, uy);
            return ::pressedTarget.mouseDrag(local[0], local[1]) != null;
        }
        var root = pressTarget();
        var origin = pointForTarget(root, ux, uy);
        var hit = root.contains(origin[0], origin[1]) ? root.widgetAt(origin[0], origin[1]) : [null, 0, 0];
        if (hit[0] != hoverWidget) {
            if (hoverWidget != null)
                hoverWidget.setHovered(false);
            hoverWidget = hit[0];
            if (hoverWidget != null)
                hoverWidget.setHovered(true);
        }
        return hit[0] != null && hit[0].mouseMove(hit[1], hit[2]) != null;
    }

    function windowMouseWheel(px, py, dx, dy) {
        var ux = px / zoom;
        var uy = py / zoom;
        var root = pressTarget();
        var origin = pointForTarget(root, ux, uy);
        var hit = root.widgetAt(origin[0], origin[1]);
        var w = hit[0];
        var lx = hit[1];
        var ly = hit[2];
        while (w != null) {
            if (w.mouseWheel(lx, ly, dx, dy) != null)
                return true;
            if (w == root || w.isWindow())
                break;
            lx += w.x;
            ly += w.y;
            w = w.parentWidget;
        }
        return false;
    }

    function windowMouseLeave() {
        if (hoverWidget != null)
            hoverWidget.setHovered(false);
        hoverWidget = null;
    }

    // The parameter under a point (points of this window), or -1.
    function windowGetParameterIndexAt(px, py) {
        var hit = widgetAt(px / zoom, py / zoom);
        var w = hit[0];
        while (w != null) {
            if (w.parameterIndex >= 0)
                return w.parameterIndex;
            if (w.isWindow())
                break;
            w = w.parentWidget;
        }
        return -1;
    }

    // Drag and drop from outside (points of this window).
    function windowStartDrag(px, py, value, allowSystem) {
        dragData = value;
        return true;
    }

    function windowStopDrag() {
        dragData = null;
        return true;
    }

    function internalDragDrop(px, py, value) {
        var hit = widgetAt(px / zoom, py / zoom);
        var w = hit[0];
        var lx = hit[1];
        var ly = hit[2];
        while (w != null) {
            if (("dropData" in w) && w.dropData(lx, ly, value))
                return true;
            if (w.isWindow())
                break;
            lx += w.x;
            ly += w.y;
            w = w.parentWidget;
        }
        return false;
    }

    // From the host: position in points, size in points (the host's pixels over this window's
    // scale). The zoom follows the width within its limits; the aspect stays.
    function setWindowGeometry(nx, ny, nw, nh) {
        windowX = nx;
        windowY = ny;
        if (width > 0 && maxZoom > minZoom) {
            var z = clamp(nw.tofloat() / width, minZoom, maxZoom);
            if (z != zoom) {
                zoom = z;
                fullRepaint = true;
                zoomChanged();
            }
        }
    }

    function zoomChanged() {}

    // The window's own zoom, asked for by the editor (menu, grip): the host learns the new size.
    function setZoom(z) {
        z = clamp(z, minZoom, maxZoom);
        if (z == zoom)
            return;
        zoom = z;
        fullRepaint = true;
        zoomChanged();
        if (hasRootSlot("os") && ::os != null)
            ::os.windowGeometryChanged(windowId);
    }

    function close() {
        // The main window stays as long as the editor; others go.
        if (windowId > 0 && hasRootSlot("os") && ::os != null)
            ::os.destroyWindow(windowId);
    }

    function destroy() {
        if (!isWindow())
            return;
        if (windowId in ::windows)
            delete ::windows[windowId];
        foreach (stack in [::mouseGrabber, ::keyGrabber, ::modalWidget]) {
            for (var i = stack.len() - 1; i >= 0; --i) {
                var w = stack[i].windowWidget();
                if (w == this || w == null)
                    stack.remove(i);
            }
        }
        if (::pressedTarget != null && ::pressedTarget.windowWidget() == this)
            ::pressedTarget = null;
        hoverWidget = null;
        bitmap = null;
        windowId = -1;
    }
}
