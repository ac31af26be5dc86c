// The editor's window: the header with the product's name and the viewport the views live in.

kZoomSteps := [1.0, 1.25, 1.5, 2.0];

// A/B comparison: the letter shown is the state being heard; "Copy" copies it to the other one.
function switchAB(letter) {
    if (letter == data.abLetter || !hasRootSlot("switchABState"))
        return;
    switchABState();
    data.abLetter = letter;
}

// The next zoom step after the window's current one (back to the first after the last).
function nextZoom(zoomNow) {
    foreach (z in kZoomSteps)
        if (z > zoomNow + 0.01)
            return z;
    return kZoomSteps[0];
}

// Header areas, in units of the title bar (960 x 60): x, y, width, height.
kHeaderLogoRect := [20, 10, 160, 40];
kHeaderPresetRect := [200, 12, 320, 36];
kHeaderABRect := [530, 12, 110, 36];
kHeaderMetersRect := [650, 12, 110, 36];
kHeaderScaleRect := [770, 12, 60, 36];
kHeaderHelpRect := [840, 12, 30, 36];
kHeaderStatusRect := [880, 12, 70, 36];

// Header items a root function makes when the editor has it: each places its widgets in its area.
function optionalHeaderItems(maker, title) {
    return hasRootSlot(maker) ? ::getroottable()[maker](title) : [];
}

class TitleWidget extends Widget {
    productText = "";
    presetItems = null;
    meterItems = null;
    scaleItems = null;
    aButton = null;
    bButton = null;
    copyButton = null;
    zoomButton = null;

    constructor(owner, text) {
        Widget.constructor.call(this, owner);
        productText = text;
        aButton = Button(this, "A", function() {
            switchAB("A");
            ::pluginWidget.titleWidget.showAB();
        });
        bButton = Button(this, "B", function() {
            switchAB("B");
            ::pluginWidget.titleWidget.showAB();
        });
        copyButton = Button(this, "Copy", function() {
            if (hasRootSlot("copyABState"))
                copyABState();
        });
        presetItems = optionalHeaderItems("createPresetHeaderItems", this);
        meterItems = optionalHeaderItems("createMetersHeaderItems", this);
        scaleItems = optionalHeaderItems("createScaleHeaderItems", this);
        zoomButton = Button(this, "Zoom", function() {
            var win = ::pluginWidget;
            win.setZoom(nextZoom(win.zoom));
            if (hasRootSlot("setDoubleSetting"))
                setDoubleSetting("defaultScale", win.zoom);
        });
        showAB();
    }

    function resized() {
        aButton.setGeometry(kHeaderABRect[0], 17, 26, 26);
        bButton.setGeometry(kHeaderABRect[0] + 30, 17, 26, 26);
        copyButton.setGeometry(kHeaderABRect[0] + 60, 17, 50, 26);
        zoomButton.setGeometry(kHeaderScaleRect[0], 17, kHeaderScaleRect[2], 26);
        zoomButton.setVisible(scaleItems.len() == 0);
    }

    function showAB() {
        aButton.setChecked(data.abLetter == "A");
        bButton.setChecked(data.abLetter == "B");
    }

    function paint(p) {
        fillRect(p, 0, 0, width, height, mainBGColor);
        fillRect(p, 0, height - 1, width, 1, separatorColor);
        var logo = assetBitmap("product_logo", pixelScaleOf(this));
        if (logo != null)
            p.drawBitmapRect(logo, kHeaderLogoRect[0], kHeaderLogoRect[1], kHeaderLogoRect[2], kHeaderLogoRect[3],
                             Painter.FILTERMODE_Linear, Painter.MIPMAPMODE_None);
    }
}

class PluginWidget extends Widget {
    titleWidget = null;
    viewport = null;
    presetCreation = false;

    constructor(productText, owner, creationMode) {
        Widget.constructor.call(this, owner);
        name = productText;
        title = productText;
        presetCreation = creationMode;
        backgroundColor = mainBGColor;
        zoom = clamp(doubleSetting("defaultScale", 1.0), 1.0, kMaxZoom);
        makeWindow(MinWidth, MinHeight, 1.0, kMaxZoom);
        titleWidget = TitleWidget(this, productText);
        titleWidget.setGeometry(0, 0, width, 60);
        viewport = Widget(this);
        viewport.setGeometry(0, 60, width, height - 60);
    }

    function zoomChanged() {
        data.zoom = zoom;
    }

    function dataLoaded() {
        titleWidget.showAB();
    }
}
