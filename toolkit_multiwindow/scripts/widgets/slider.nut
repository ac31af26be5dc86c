// A linear control over a value from 0 to 1, horizontal or vertical: a drag moves the value by the
// distance dragged (Shift for fine steps), the wheel steps it, a double click restores the default.
// Callbacks: onChange(value) for every change the user makes, onBegin() / onEnd() around a gesture.

kSliderFineFactor := 10.0;
kSliderWheelStep := 0.02;
kSliderHandleSize := 10.0;

// The handle: drawn by the slider's state; presses fall through to the slider.
class SliderHandle extends Widget {
    slider = null;

    constructor(owner) {
        Widget.constructor.call(this, owner);
        slider = owner;
    }

    function paint(p) {
        var active = slider.dragging || slider.hovered || hovered;
        var color = slider.enabled ? (active ? brightness(slider.color, 1.2) : slider.color)
                                   : colorAlpha(slider.color, 0.4);
        fillRoundRect(p, 0, 0, width, height, min(width, height) / 2, color);
    }
}

class Slider extends Widget {
    vertical = false;
    value = 0.0;
    defaultValue = 0.0;
    onChange = null;
    onBegin = null;
    onEnd = null;
    dragging = false;
    dragStart = 0.0;
    dragStartValue = 0.0;
    handle = null;
    color = 0xFFF90047;
    trackColor = 0xFF25334D;

    constructor(owner, isVertical) {
        Widget.constructor.call(this, owner);
        vertical = isVertical;
        handle = SliderHandle(this);
    }

    // Units of drag for the whole range: the track's length.
    function trackLength() {
        return max(1.0, (vertical ? height : width) - kSliderHandleSize);
    }

    function resized() {
        placeHandle();
    }

    function placeHandle() {
        var travel = trackLength() * value;
        if (vertical)
            handle.setGeometry(0, height - kSliderHandleSize - travel, width, kSliderHandleSize);
        else
            handle.setGeometry(travel, 0, kSliderHandleSize, height);
    }

    function fineModifier() {
        return hasRootSlot("os") && ::os != null && (::os.getModifiers() & 1) != 0;
    }

    // A value from the user: the change callback follows.
    function setValue(v) {
        v = clamp01(v);
        if (v == value)
            return;
        value = v;
        placeHandle();
        update();
        if (onChange != null)
            onChange(v);
    }

    // A value from the model: no callback.
    function showValue(v) {
        v = clamp01(v);
        if (v == value)
            return;
        value = v;
        placeHandle();
        update();
    }

    function beginGesture() {
        if (onBegin != null)
            onBegin();
    }

    function endGesture() {
        if (onEnd != null)
            onEnd();
    }

    function along(px, py) {
        return vertical ? -py : px;
    }

    function mouseDown(px, py, button) {
        if (button != 1)
            return null;
        dragging = true;
        dragStart = along(px, py);
        dragStartValue = value;
        beginGesture();
        update();
        return true;
    }

    function mouseDrag(px, py) {
        if (!dragging)
            return null;
        var range = fineModifier() ? trackLength() * kSliderFineFactor : trackLength();
        setValue(dragStartValue + (along(px, py) - dragStart) / range);
        return true;
    }

    function mouseUp(px, py, button) {
        if (!dragging)
            return null;
        dragging = false;
        endGesture();
        update();
        return true;
    }

    function cancelGesture() {
        if (dragging) {
            dragging = false;
            endGesture();
        }
    }

    function doubleClick(px, py, button) {
        if (button != 1)
            return null;
        beginGesture();
        setValue(defaultValue);
        endGesture();
        return true;
    }

    function mouseWheel(px, py, dx, dy) {
        var delta = vertical || dx == 0 ? dy : dx;
        if (delta == 0)
            return null;
        var step = fineModifier() ? kSliderWheelStep / kSliderFineFactor : kSliderWheelStep;
        beginGesture();
        setValue(value + delta * step);
        endGesture();
        return true;
    }

    function paint(p) {
        var t = 3.0;
        if (vertical) {
            var cx = (width - t) / 2;
            fillRoundRect(p, cx, 0, t, height, t / 2, trackColor);
            var top = handle.y + kSliderHandleSize / 2;
            fillRoundRect(p, cx, top, t, height - top, t / 2, enabled ? color : colorAlpha(color, 0.4));
        } else {
            var cy = (height - t) / 2;
            fillRoundRect(p, 0, cy, width, t, t / 2, trackColor);
            fillRoundRect(p, 0, cy, handle.x + kSliderHandleSize / 2, t, t / 2,
                          enabled ? color : colorAlpha(color, 0.4));
        }
    }
}
