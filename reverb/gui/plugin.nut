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

class TitleWidget extends Widget {
    productText = "";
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
        zoomButton = Button(this, "Zoom", function() {
            var win = ::pluginWidget;
            win.setZoom(nextZoom(win.zoom));
            if (hasRootSlot("setDoubleSetting"))
                setDoubleSetting("defaultScale", win.zoom);
        });
        showAB();
    }

    function resized() {
        aButton.setGeometry(220, 17, 26, 26);
        bButton.setGeometry(250, 17, 26, 26);
        copyButton.setGeometry(284, 17, 50, 26);
        zoomButton.setGeometry(344, 17, 50, 26);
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
            p.drawBitmapRect(logo, 20, (height - 40) / 2, 160, 40, Painter.FILTERMODE_Linear, Painter.MIPMAPMODE_None);
        p.setFont("Manrope-Bold");
        p.setTextSize(18);
        p.setColor(secondaryControlColor);
        drawAlignedText(p, productText, width - 420, 0, 400, height, Painter.ALIGN_Right);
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
