// The product's combo boxes and the scale menu of the header.

// A combo of the controls: the panels' colours and font.
class ComboBox extends ParamCombo {
    constructor(owner, parameterOrNull, choiceTexts) {
        ParamCombo.constructor.call(this, owner, parameterOrNull, choiceTexts);
        style.backgroundColor = lightBGColor;
        style.hoverColor = separatorColor;
        style.pressedColor = primaryControlColorShadeDark;
        style.textColor = secondaryControlColor;
        style.fontName = "Manrope-Medium";
        style.fontSize = 11.0;
    }
}

// A combo of the header: an outline on the title's ground, filled while hovered or open.
class HeaderComboBox extends ParamCombo {
    constructor(owner, parameterOrNull, choiceTexts) {
        ParamCombo.constructor.call(this, owner, parameterOrNull, choiceTexts);
        style.backgroundColor = mainBGColor;
        style.hoverColor = lightBGColor;
        style.pressedColor = primaryControlColor;
        style.borderColor = separatorColor;
        style.textColor = secondaryControlColor;
        style.fontName = "Manrope-SemiBold";
        style.fontSize = 11.0;
        style.paddingLeft = 6.0;
    }

    function paint(p) {
        ParamCombo.paint.call(this, p);
        if (!open && !hovered)
            strokeRoundRect(p, 0.5, 0.5, width - 1, height - 1, style.radius, 1.0, style.borderColor);
    }
}

// Zoom steps of the scale menu.
kScaleChoices := [1.0, 1.25, 1.5, 1.75, 2.0];

function zoomPercentText(z) {
    return (z * 100 + 0.5).tointeger() + " %";
}

// The editor window's zoom: the menu sets it and keeps it as the default for new editors; the text
// shows the zoom the window has, also after the host resized it.
class ScaleComboBox extends HeaderComboBox {
    constructor(owner) {
        var texts = [];
        foreach (z in kScaleChoices)
            texts.append(zoomPercentText(z));
        HeaderComboBox.constructor.call(this, owner, null, texts);
        values = kScaleChoices;
        name = "scale";
    }

    function windowZoom() {
        var win = windowWidget();
        return win != null ? win.zoom : 1.0;
    }

    function currentIndex() {
        var z = windowZoom();
        foreach (i, v in values)
            if (fabsOf(v - z) < 0.005)
                return i;
        return -1;
    }

    function displayText() {
        return zoomPercentText(windowZoom());
    }

    function setIndex(i) {
        if (i < 0 || i >= count())
            return;
        var win = windowWidget();
        if (win == null)
            return;
        win.setZoom(values[i]);
        if (hasRootSlot("setDoubleSetting"))
            setDoubleSetting("defaultScale", win.zoom);
        update();
    }

    function mouseWheel(px, py, dx, dy) {
        // A zoom by the wheel would move the window under the mouse: the menu only.
        return null;
    }
}

function createScaleHeaderItems(title) {
    var combo = ScaleComboBox(title);
    var r = kHeaderScaleRect;
    combo.setGeometry(r[0], r[1] + 5, r[2], r[3] - 10);
    return [combo];
}
