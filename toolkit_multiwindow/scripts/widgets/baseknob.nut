// A rotary control over a value from 0 to 1: vertical drag (Shift for fine steps), wheel, double
// click for the default. Derived classes connect the value to what it edits.

class BaseKnob extends Widget {
    value = 0.0;
    defaultValue = 0.0;
    dragging = false;
    dragStartY = 0.0;
    dragStartValue = 0.0;
    color = 0xFFF90047;
    trackColor = 0xFF25334D;
    label = "";
    // Units of vertical drag for the whole range.
    dragRange = 200.0;

    constructor(owner) {
        Widget.constructor.call(this, owner);
    }

    function fineModifier() {
        return hasRootSlot("os") && ::os != null && (::os.getModifiers() & 1) != 0;
    }

    // Hooks: an edit gesture around a drag, and the new value.
    function beginGesture() {}
    function endGesture() {}
    function valueChanged(v) {}

    function setValue(v) {
        v = clamp01(v);
        if (v == value)
            return;
        value = v;
        valueChanged(v);
        update();
    }

    // A value from outside (the plug-in): no hooks.
    function showValue(v) {
        v = clamp01(v);
        if (v == value)
            return;
        value = v;
        update();
    }

    function mouseDown(px, py, button) {
        if (button != 1)
            return null;
        dragging = true;
        dragStartY = py;
        dragStartValue = value;
        beginGesture();
        return true;
    }

    function mouseDrag(px, py) {
        if (!dragging)
            return null;
        var range = fineModifier() ? dragRange * 10 : dragRange;
        setValue(dragStartValue + (dragStartY - py) / range);
        return true;
    }

    function mouseUp(px, py, button) {
        if (!dragging)
            return null;
        dragging = false;
        endGesture();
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
        var step = fineModifier() ? 0.002 : 0.02;
        beginGesture();
        setValue(value + dy * step);
        endGesture();
        return true;
    }

    function paint(p) {
        var size = min(width, height);
        var cx = width / 2;
        var cy = size / 2;
        var r = size / 2 - 4;
        p.setAntiAlias(true);
        p.setStyle(Painter.STYLE_Stroke);
        p.setStrokeWidth(4);
        p.setStrokeCap(Painter.CAP_Round);
        strokeArc(p, cx, cy, r, 135, 270, trackColor);
        if (value > 0)
            strokeArc(p, cx, cy, r, 135, 270 * value, hovered || dragging ? brightness(color, 1.2) : color);
        p.setStyle(Painter.STYLE_Fill);
        var angle = degreeToRad(135 + 270 * value);
        p.resetPath();
        p.circle(cx + ::cos(angle) * (r - 8), cy + ::sin(angle) * (r - 8), 3);
        p.setColor(0xFFBBDAFF);
        p.fill();
    }
}
