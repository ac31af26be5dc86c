// Looks of the library's widgets as plain data: font, size, colours and padding. A widget keeps a
// style instance and reads it in paint; the product changes the members it wants.

class Style {
    fontName = "Open Sans";
    fontSize = 12.0;
    textColor = 0xFFBBDAFF;
    disabledTextColor = 0xFF5A6B80;
    backgroundColor = 0xFF172C42;
    hoverColor = 0xFF25334D;
    hoverTextColor = 0xFFFFFFFF;
    borderColor = 0xFF25334D;
    borderWidth = 1.0;
    radius = 4.0;
    paddingLeft = 8.0;
    paddingRight = 8.0;
    paddingTop = 4.0;
    paddingBottom = 4.0;

    constructor() {}

    function setPadding(left, top, right, bottom) {
        paddingLeft = left;
        paddingTop = top;
        paddingRight = right;
        paddingBottom = bottom;
        return this;
    }
}

class LabelStyle extends Style {
    align = 0;

    constructor() {
        Style.constructor.call(this);
        backgroundColor = 0x00000000;
        borderWidth = 0.0;
    }
}

// A title of a menu bar: plain until hovered or open.
class MenuLabelStyle extends LabelStyle {
    openColor = 0xFFF90047;
    openTextColor = 0xFFFFFFFF;

    constructor() {
        LabelStyle.constructor.call(this);
        fontName = "Manrope-SemiBold";
        align = 1;
    }
}

class ButtonStyle extends Style {
    pressedColor = 0xFF101F30;
    checkedColor = 0xFFF90047;
    checkedTextColor = 0xFFFFFFFF;

    constructor() {
        Style.constructor.call(this);
        fontName = "Manrope-SemiBold";
    }
}

class MenuStyle extends Style {
    separatorColor = 0xFF25334D;
    shadowColor = 0x80000000;
    shadowOffset = 3.0;
    checkColor = 0xFFF90047;
    hoverCheckColor = 0xFFFFFFFF;
    itemHeight = 24.0;
    separatorHeight = 9.0;
    // Room on the left for a check mark or an icon, on the right for a sub-menu's arrow.
    checkWidth = 24.0;
    arrowWidth = 18.0;
    minWidth = 110.0;

    constructor() {
        Style.constructor.call(this);
        backgroundColor = 0xFF0B1A2E;
        hoverColor = 0xFFF90047;
        radius = 6.0;
        setPadding(4.0, 4.0, 8.0, 4.0);
    }
}

class MenuStyleSquare extends MenuStyle {
    constructor() {
        MenuStyle.constructor.call(this);
        radius = 0.0;
    }
}

class SpinBoxStyle extends Style {
    arrowColor = 0xFFBBDAFF;
    arrowWidth = 12.0;
    editColor = 0xFF0B1A2E;
    align = 1;

    constructor() {
        Style.constructor.call(this);
    }
}

// Width of a text in a font, as the painter measures it; a rough guess without the drawing classes.
function measureTextWidth(fontName, fontSize, text) {
    if (hasRootSlot("Painter")) {
        var p = Painter();
        p.setFont(fontName);
        p.setTextSize(fontSize);
        return p.textWidth(text);
    }
    return text.len() * fontSize * 0.55;
}
