// A push button, optionally over a plug-in parameter: a click toggles the parameter between 0 and 1
// as one edit gesture, and the button follows the parameter when the plug-in reports a change.
// Without a parameter it is a plain (optionally checkable) button with onClick.

class ParamButton extends Widget {
    parameter = null;
    text = "";
    checkable = false;
    checked = false;
    onClick = null;
    color = 0xFF172C42;
    hoverColor = 0xFF25334D;
    // Deep enough that the white label keeps 4.5:1 on the lit face and on its hovered shade.
    checkedColor = 0xFFC70039;
    textColor = 0xFFBBDAFF;
    checkedTextColor = 0xFFFFFFFF;
    fontName = "Manrope-SemiBold";
    fontSize = 12.0;
    radius = 4.0;

    constructor(owner, parameterOrNull) {
        Widget.constructor.call(this, owner);
        parameter = parameterOrNull;
        if (parameter != null) {
            parameterIndex = parameter.index;
            checkable = true;
            checked = mapBool(parameter.value());
            text = parameter.name();
            observe(parameter.word(), function() {
                parameterChanged();
            });
        }
    }

    function parameterChanged() {
        if (parameter != null)
            setChecked(mapBool(parameter.value()));
    }

    function setChecked(on) {
        on = on ? true : false;
        if (checked == on)
            return;
        checked = on;
        update();
    }

    function mouseDown(px, py, button) {
        return button == 1 ? true : null;
    }

    function mouseUp(px, py, button) {
        if (button == 1 && contains(px, py))
            clicked();
        return true;
    }

    // A second press of a quick pair is a click of its own: toggles stay in step with the presses.
    function doubleClick(px, py, button) {
        return null;
    }

    function clicked() {
        if (parameter != null) {
            var on = !mapBool(parameter.value());
            parameter.beginEdit();
            parameter.setValue(unmapBool(on));
            parameter.endEdit();
            setChecked(on);
        } else if (checkable) {
            setChecked(!checked);
        }
        if (onClick != null)
            onClick();
    }

    function faceColor() {
        if (checked)
            return pressed ? brightness(checkedColor, 0.8) : (hovered ? brightness(checkedColor, 1.15) : checkedColor);
        return pressed ? brightness(hoverColor, 0.7) : (hovered ? hoverColor : color);
    }

    function paint(p) {
        fillRoundRect(p, 0, 0, width, height, radius, faceColor());
        if (text == "")
            return;
        p.setFont(fontName);
        p.setTextSize(fontSize);
        var c = checked ? checkedTextColor : textColor;
        p.setColor(enabled ? c : colorAlpha(c, 0.5));
        drawAlignedText(p, text, 0, 0, width, height, Painter.ALIGN_Center);
    }
}
