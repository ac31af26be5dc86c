// A line of text.

class Label extends Widget {
    text = "";
    textColor = 0xFFFFFFFF;
    fontName = "Open Sans";
    fontSize = 13.0;
    align = 0;

    constructor(owner, ...) {
        Widget.constructor.call(this, owner);
        text = vargc > 0 ? vargv[0] : "";
    }

    function setText(newText) {
        if (newText == text)
            return;
        text = newText;
        update();
    }

    function setTextColor(color) {
        textColor = color;
        update();
    }

    function paint(p) {
        if (text == "")
            return;
        p.setFont(fontName);
        p.setTextSize(fontSize);
        p.setColor(enabled ? textColor : colorAlpha(textColor, 0.5));
        drawAlignedText(p, text, 0, 0, width, height, align);
    }
}
