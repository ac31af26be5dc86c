// A number shown as text: a vertical drag or the wheel changes it by steps, a double click types
// it. The value stays within minValue..maxValue on the step grid from minValue.

class SpinBox extends EditLabel {
    value = 0.0;
    minValue = 0.0;
    maxValue = 100.0;
    step = 1.0;
    decimals = 0;
    suffix = "";
    // Units of vertical drag per step (Shift: ten times finer).
    dragUnitsPerStep = 4.0;
    dragStartY = 0.0;
    dragStartValue = 0.0;
    // onValueChange(value) after every change by the user.
    onValueChange = null;

    constructor(owner, lo, hi, stepSize, initialValue) {
        EditLabel.constructor.call(this, owner, "");
        minValue = lo;
        maxValue = hi;
        step = stepSize;
        align = Painter.ALIGN_Center;
        value = constrain(initialValue);
        text = formatValue(value);
    }

    function constrain(v) {
        v = clamp(v.tofloat(), minValue.tofloat(), maxValue.tofloat());
        if (step > 0)
            v = clamp(minValue + ::floor((v - minValue) / step + 0.5) * step, minValue.tofloat(), maxValue.tofloat());
        return v;
    }

    function formatValue(v) {
        return ::format("%." + decimals + "f", v) + suffix;
    }

    // A typed text: the number at its start (a suffix may follow), null when there is none.
    function parseValue(t) {
        t = trimText(t);
        var end = 0;
        while (end < t.len() && (t[end] >= '0' && t[end] <= '9' || t[end] == '.' || t[end] == '-' || t[end] == '+'))
            ++end;
        if (end == 0)
            return null;
        try {
            return t.slice(0, end).tofloat();
        } catch (error) {
            return null;
        }
    }

    function setValue(v) {
        value = constrain(v);
        setText(formatValue(value));
    }

    // A change by the user: constrained, shown and reported when it differs.
    function userValue(v) {
        var before = value;
        setValue(v);
        if (value != before && onValueChange != null)
            onValueChange(value);
    }

    function editText() {
        return ::format("%." + decimals + "f", value);
    }

    function commitText(typed) {
        var v = parseValue(typed);
        if (v != null)
            userValue(v);
        else
            setText(formatValue(value));
    }

    function mouseDown(px, py, button) {
        if (button != 1)
            return null;
        dragStartY = py;
        dragStartValue = value;
        return true;
    }

    function mouseDrag(px, py) {
        var unitsPerStep = (currentModifiers() & kModifierShift) != 0 ? dragUnitsPerStep * 10 : dragUnitsPerStep;
        userValue(dragStartValue + (dragStartY - py) / unitsPerStep * step);
        return true;
    }

    function mouseUp(px, py, button) {
        return true;
    }

    function mouseWheel(px, py, dx, dy) {
        if (dy == 0)
            return null;
        userValue(value + (dy > 0 ? step : -step));
        return true;
    }
}
