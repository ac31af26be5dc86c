// A value field over a plug-in parameter: the parameter's display text in a box, edited by
// vertical drag (Shift for fine steps), the wheel, and a double click for the default. Each drag,
// wheel step and reset is one edit gesture.

class ParamSpin extends BaseKnob {
    parameter = null;
    editable = true;
    boxColor = 0xFF172C42;
    hoverBoxColor = 0xFF25334D;
    textColor = 0xFFBBDAFF;
    fontName = "Open Sans";
    fontSize = 11.0;
    radius = 3.0;
    align = 0;

    constructor(owner, parameterToEdit) {
        BaseKnob.constructor.call(this, owner);
        align = hasRootSlot("Painter") ? Painter.ALIGN_Center : 0;
        parameter = parameterToEdit;
        if (parameter == null)
            return;
        parameterIndex = parameter.index;
        label = parameter.name();
        defaultValue = parameter.defaultValue();
        value = clamp01(parameter.value());
        observe(parameter.word(), function() {
            showValue(parameter.value());
        });
    }

    function beginGesture() {
        if (parameter != null)
            parameter.beginEdit();
    }
    function endGesture() {
        if (parameter != null)
            parameter.endEdit();
    }
    function valueChanged(v) {
        if (parameter != null)
            parameter.setValue(v);
    }

    // What the field shows: the parameter's display text and unit.
    function valueText() {
        return parameter != null ? parameter.displayText() : ::format("%.2f", value);
    }

    function mouseDown(px, py, button) {
        return editable ? BaseKnob.mouseDown.call(this, px, py, button) : null;
    }
    function doubleClick(px, py, button) {
        return editable ? BaseKnob.doubleClick.call(this, px, py, button) : null;
    }
    function mouseWheel(px, py, dx, dy) {
        return editable ? BaseKnob.mouseWheel.call(this, px, py, dx, dy) : null;
    }

    function paintBox(p) {
        var c = hovered || dragging ? hoverBoxColor : boxColor;
        fillRoundRect(p, 0, 0, width, height, radius, c);
    }

    function paint(p) {
        paintBox(p);
        p.setFont(fontName);
        p.setTextSize(fontSize);
        p.setColor(enabled ? textColor : colorAlpha(textColor, 0.5));
        drawAlignedText(p, valueText(), 2, 0, width - 4, height, align);
    }
}
