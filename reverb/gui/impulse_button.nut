// The small buttons of the impulse editor (solo, mute, copy, paste, steps): a compact Button that
// can show an on state of its own colour.

class ImpulseButton extends Button {
    onColor = 0xFFF90047;

    constructor(owner, buttonText, ...) {
        Button.constructor.call(this, owner, buttonText, vargc > 0 ? vargv[0] : null);
        fontName = "Manrope-Bold";
        fontSize = 10.0;
        radius = 3.0;
    }

    function setOnColor(c) {
        onColor = c;
        checkedColor = c;
        update();
    }

    function paint(p) {
        var background = checked ? onColor : (pressed ? brightness(hoverColor, 0.7) : (hovered ? hoverColor : color));
        if (!enabled)
            background = colorAlpha(background, 0.5);
        fillRoundRect(p, 0, 0, width, height, radius, background);
        p.setFont(fontName);
        p.setTextSize(fontSize);
        p.setColor(checked ? mainBGColor : (enabled ? textColor : colorAlpha(textColor, 0.5)));
        drawAlignedText(p, text, 0, 0, width, height, Painter.ALIGN_Center);
    }
}
