// A row of menu titles; a press on one opens its menu below it.

class MenuBar extends Widget {
    labels = null;
    style = null;
    spacingX = 4.0;

    constructor(owner) {
        Widget.constructor.call(this, owner);
        labels = [];
        style = MenuLabelStyle();
    }

    // items: an array of menu items, or a function that makes them when the menu opens.
    function addMenu(titleText, items) {
        var label = MenuLabel(this, titleText, items);
        label.style = style;
        labels.append(label);
        resized();
        return label;
    }

    function resized() {
        var x0 = 0.0;
        foreach (label in labels) {
            var w = measureTextWidth(style.fontName, style.fontSize, label.text) + style.paddingLeft +
                    style.paddingRight;
            label.setGeometry(x0, 0, ::ceil(w), height);
            x0 += ::ceil(w) + spacingX;
        }
    }

    function paint(p) {
        if ((style.backgroundColor >> 24) & 0xFF)
            fillRect(p, 0, 0, width, height, style.backgroundColor);
    }
}
