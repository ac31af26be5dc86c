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
    pointerColor = 0xFFBBDAFF;
    label = "";
    // Units of vertical drag for the whole range; Shift divides the speed by fineFactor.
    dragRange = 200.0;
    fineFactor = 10.0;
    // Value per wheel step (a tenth of it with Shift).
    wheelStep = 0.02;
    // The scale: from startAngle clockwise through sweepAngle degrees (0 is 3 o'clock).
    startAngle = 135.0;
    sweepAngle = 270.0;
    strokeWidth = 4.0;
    // The arc grows from the middle of the scale (a balance or a pan).
    bipolar = false;

    constructor(owner) {
        Widget.constructor.call(this, owner);
    }

    function fineModifier() {
        return hasRootSlot("os") && ::os != null && (::os.getModifiers() & 1) != 0;
    }

    // Hooks: an edit gesture around a drag, the new value, and a change of what the knob shows
    // (value, drag or hover state).
    function beginGesture() {}
    function endGesture() {}
    function valueChanged(v) {}
    function stateChanged() {}

    function setValue(v) {
        v = clamp01(v);
        if (v == value)
            return;
        value = v;
        valueChanged(v);
        update();
        stateChanged();
    }

    // A value from outside (the plug-in): no hooks.
    function showValue(v) {
        v = clamp01(v);
        if (v == value)
            return;
        value = v;
        update();
        stateChanged();
    }

    // One complete edit: a gesture around the new value.
    function editValue(v) {
        beginGesture();
        setValue(v);
        endGesture();
    }

    function mouseDown(px, py, button) {
        if (button != 1)
            return null;
        dragging = true;
        dragStartY = py;
        dragStartValue = value;
        beginGesture();
        update();
        stateChanged();
        return true;
    }

    function mouseDrag(px, py) {
        if (!dragging)
            return null;
        var range = fineModifier() ? dragRange * fineFactor : dragRange;
        setValue(dragStartValue + (dragStartY - py) / range);
        return true;
    }

    function mouseUp(px, py, button) {
        if (!dragging)
            return null;
        dragging = false;
        endGesture();
        update();
        stateChanged();
        return true;
    }

    function cancelGesture() {
        if (dragging) {
            dragging = false;
            endGesture();
            update();
            stateChanged();
        }
    }

    function doubleClick(px, py, button) {
        if (button != 1)
            return null;
        editValue(defaultValue);
        return true;
    }

    function mouseWheel(px, py, dx, dy) {
        if (dy == 0)
            return null;
        var step = fineModifier() ? wheelStep / fineFactor : wheelStep;
        editValue(value + dy * step);
        return true;
    }

    function mouseEnter() {
        stateChanged();
    }

    function mouseExit() {
        stateChanged();
    }

    // Geometry of the scale, in units of the knob: the circle sits at the top of the widget.
    function arcCentre() {
        var size = min(width, height);
        return [width / 2.0, size / 2.0];
    }

    function arcRadius() {
        return max(1.0, min(width, height) / 2.0 - strokeWidth);
    }

    function valueAngle(v) {
        return startAngle + sweepAngle * clamp01(v);
    }

    function arcColor() {
        return hovered || dragging ? brightness(color, 1.2) : color;
    }

    // The value's part of the scale: from the start, or from the middle for a bipolar knob.
    function strokeValueArc(p, cx, cy, r, c) {
        if (bipolar) {
            var middle = startAngle + sweepAngle / 2.0;
            var sweep = sweepAngle * (value - 0.5);
            if (sweep != 0)
                strokeArc(p, cx, cy, r, middle, sweep, c);
        } else if (value > 0) {
            strokeArc(p, cx, cy, r, startAngle, sweepAngle * value, c);
        }
    }

    function paint(p) {
        var centre = arcCentre();
        var cx = centre[0];
        var cy = centre[1];
        var r = arcRadius();
        p.setAntiAlias(true);
        p.setStyle(Painter.STYLE_Stroke);
        p.setStrokeWidth(strokeWidth);
        p.setStrokeCap(Painter.CAP_Round);
        strokeArc(p, cx, cy, r, startAngle, sweepAngle, trackColor);
        strokeValueArc(p, cx, cy, r, arcColor());
        p.setStyle(Painter.STYLE_Fill);
        var angle = degreeToRad(valueAngle(value));
        p.resetPath();
        p.circle(cx + ::cos(angle) * (r - 8), cy + ::sin(angle) * (r - 8), 3);
        p.setColor(pointerColor);
        p.fill();
    }
}
