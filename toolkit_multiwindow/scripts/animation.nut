// Values that change over ticks: an eased value with a callback per step, a fading overlay, a widget
// that starts a drag, and a widget that shows the palette.

// Easing curves over 0..1.
function easeLinear(t) {
    return t;
}

function easeInOut(t) {
    return t * t * (3.0 - 2.0 * t);
}

function easeOut(t) {
    return 1.0 - (1.0 - t) * (1.0 - t);
}

// From `from` to `to` over `ticks` ticks: onStep(value) each tick (through tickObjects), onDone()
// after the last one. stop() ends it where it is without onDone.
class Animation extends Object {
    from = 0.0;
    to = 1.0;
    ticks = 1;
    step = 0;
    value = 0.0;
    onStep = null;
    onDone = null;
    easing = null;
    running = false;

    constructor(fromValue, toValue, tickCount, stepFunction, ...) {
        Object.constructor.call(this);
        from = fromValue;
        to = toValue;
        ticks = max(1, tickCount.tointeger());
        onStep = stepFunction;
        onDone = vargc > 0 ? vargv[0] : null;
        easing = easeInOut;
        value = from;
    }

    function start() {
        step = 0;
        value = from;
        running = true;
        enableTick(this);
        return this;
    }

    function stop() {
        running = false;
        disableTick(this);
    }

    function isRunning() {
        return running;
    }

    function tick() {
        if (!running)
            return;
        ++step;
        var t = clamp01(step.tofloat() / ticks);
        value = from + (to - from) * easing(t);
        if (onStep != null)
            onStep(value);
        if (step >= ticks) {
            stop();
            if (onDone != null)
                onDone();
        }
    }
}

// A colour over its owner that fades to nothing and then removes itself.
class FadeOut extends Widget {
    color = 0xFF000000;
    opacity = 1.0;
    animation = null;

    constructor(owner, fadeColor, tickCount) {
        Widget.constructor.call(this, owner);
        color = fadeColor;
        setGeometry(0, 0, owner.width, owner.height);
        var self = this;
        animation = Animation(1.0, 0.0, tickCount, function(v) : (self) {
            self.opacity = v;
            self.update();
        }, function() : (self) {
            self.finish();
        });
        animation.start();
    }

    function finish() {
        animation.stop();
        if (parentWidget != null)
            parentWidget.removeChild(this);
    }

    function contains(px, py) {
        // It never takes the mouse.
        return false;
    }

    function paint(p) {
        if (opacity > 0)
            fillRect(p, 0, 0, width, height, colorAlpha(color, opacity));
    }
}

kDragStartDistance := 4;

// A widget whose press followed by a move of a few units starts a drag of dragValue(): inside the
// editor through its window's windowStartDrag, and to the system through "startDrag" when the host
// has it.
class DragWidget extends Widget {
    pressX = 0.0;
    pressY = 0.0;
    dragging = false;
    allowSystem = false;

    constructor(owner) {
        Widget.constructor.call(this, owner);
    }

    // What the drag carries (a table); null: nothing to drag.
    function dragValue() {
        return null;
    }

    function mouseDown(px, py, button) {
        if (button != 1)
            return null;
        pressX = px;
        pressY = py;
        dragging = false;
        return true;
    }

    function mouseDrag(px, py) {
        var near = fabsOf(px - pressX) < kDragStartDistance && fabsOf(py - pressY) < kDragStartDistance;
        if (dragging || near)
            return true;
        var value = dragValue();
        if (value == null)
            return true;
        dragging = true;
        var win = windowWidget();
        if (win == null)
            return true;
        var at = mapTo(win, px, py);
        win.windowStartDrag(at[0] * win.zoom, at[1] * win.zoom, value, allowSystem);
        // A host without system drags (or one that refuses this one) leaves it inside the editor.
        if (allowSystem && hasRootSlot("os") && ::os != null && hasRootSlot("nodeToString")) {
            try {
                ::os.startDrag(win.windowId, 0, nodeToString(value), null, 0, 0, 0, 0);
            } catch (error) {
                printWarning("startDrag: " + error);
            }
        }
        return true;
    }

    function mouseUp(px, py, button) {
        if (dragging) {
            var win = windowWidget();
            if (win != null) {
                var at = mapTo(win, px, py);
                win.internalDragDrop(at[0] * win.zoom, at[1] * win.zoom, win.dragData);
                win.windowStopDrag();
            }
        }
        dragging = false;
        return true;
    }

    function cancelGesture() {
        if (!dragging)
            return;
        dragging = false;
        var win = windowWidget();
        if (win != null)
            win.windowStopDrag();
    }
}

// The palette's swatches with their names, for checking colours on screen.
kDebugPaletteNames := ["mainBGColor", "lightBGColor", "brightBGColor", "secondaryBGColor", "separatorColor",
                       "primaryControlColor", "primaryControlColorShadeMid", "primaryControlColorShadeDark",
                       "secondaryControlColor", "stringsColor", "brassColor", "percussionColor",
                       "woodwindColor", "harpColor", "pianoColor", "vocalColor", "meterColor",
                       "meterBarRMSColor", "meterBarPeakColor", "meterBarOverColor", "meterPeakColor"];

class DebugColorsWidget extends Widget {
    swatchSize = 20.0;

    constructor(owner) {
        Widget.constructor.call(this, owner);
    }

    function paint(p) {
        var columns = max(1, (width / 180).tointeger());
        var row = 0;
        var column = 0;
        p.setFont("Open Sans");
        p.setTextSize(10);
        foreach (name in kDebugPaletteNames) {
            if (!hasRootSlot(name))
                continue;
            var color = ::getroottable()[name];
            var sx = column * 180;
            var sy = row * (swatchSize + 4);
            fillRect(p, sx, sy, swatchSize, swatchSize, color);
            p.setColor(0xFFFFFFFF);
            drawAlignedText(p, name, sx + swatchSize + 4, sy, 150, swatchSize, Painter.ALIGN_Left);
            ++column;
            if (column >= columns) {
                column = 0;
                ++row;
            }
        }
    }
}
