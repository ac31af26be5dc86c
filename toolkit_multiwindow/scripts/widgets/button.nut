// A push button with a text: hover and pressed states, onClick on a release inside it.

class Button extends Widget {
    text = "";
    onClick = null;
    checkable = false;
    checked = false;
    color = 0xFF172C42;
    hoverColor = 0xFF25334D;
    // Deep enough that the white label keeps 4.5:1 on the lit face and on its hovered shade.
    checkedColor = 0xFFC70039;
    textColor = 0xFFBBDAFF;
    fontName = "Manrope-SemiBold";
    fontSize = 12.0;
    radius = 4.0;

    constructor(owner, buttonText, ...) {
        Widget.constructor.call(this, owner);
        text = buttonText;
        onClick = vargc > 0 ? vargv[0] : null;
    }

    function setChecked(on) {
        if (checked == on)
            return;
        checked = on;
        update();
    }

    function mouseDown(px, py, button) {
        return button == 1 ? true : null;
    }

    function mouseUp(px, py, button) {
        if (contains(px, py))
            clicked();
        return true;
    }

    function doubleClick(px, py, button) {
        return null;
    }

    function clicked() {
        if (checkable)
            setChecked(!checked);
        if (onClick != null)
            onClick();
    }

    function paint(p) {
        var background = checked ? checkedColor : (pressed ? brightness(hoverColor, 0.7) : (hovered ? hoverColor : color));
        fillRoundRect(p, 0, 0, width, height, radius, background);
        p.setFont(fontName);
        p.setTextSize(fontSize);
        p.setColor(checked ? 0xFFFFFFFF : textColor);
        drawAlignedText(p, text, 0, 0, width, height, Painter.ALIGN_Center);
    }
}
