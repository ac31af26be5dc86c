// A check box with a text, optionally over a plug-in parameter: a click toggles the parameter
// between 0 and 1 as one edit gesture; the box follows the parameter when the plug-in reports it.

class ParamCheckBox extends Widget {
    parameter = null;
    text = "";
    checked = false;
    onClick = null;
    boxColor = 0xFF25334D;
    checkColor = 0xFFF90047;
    textColor = 0xFFBBDAFF;
    fontName = "Open Sans";
    fontSize = 12.0;
    boxSize = 14.0;

    constructor(owner, parameterOrNull, ...) {
        Widget.constructor.call(this, owner);
        parameter = parameterOrNull;
        if (parameter != null) {
            parameterIndex = parameter.index;
            checked = mapBool(parameter.value());
            text = parameter.name();
            observe(parameter.word(), function() {
                setChecked(mapBool(parameter.value()));
            });
        }
        if (vargc > 0)
            text = vargv[0];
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

    function clicked() {
        var on = !checked;
        if (parameter != null) {
            on = !mapBool(parameter.value());
            parameter.beginEdit();
            parameter.setValue(unmapBool(on));
            parameter.endEdit();
        }
        setChecked(on);
        if (onClick != null)
            onClick();
    }

    function paint(p) {
        var by = (height - boxSize) / 2;
        var frame = hovered || pressed ? brightness(boxColor, 1.4) : boxColor;
        fillRoundRect(p, 0, by, boxSize, boxSize, 3, frame);
        if (checked)
            fillRoundRect(p, 3, by + 3, boxSize - 6, boxSize - 6, 2, checkColor);
        if (text == "")
            return;
        p.setFont(fontName);
        p.setTextSize(fontSize);
        p.setColor(enabled ? textColor : colorAlpha(textColor, 0.5));
        drawAlignedText(p, text, boxSize + 6, 0, width - boxSize - 6, height, Painter.ALIGN_Left);
    }
}
