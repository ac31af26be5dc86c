// The editor's window: the header with the logo, presets, A/B, meters, scale, help and status, the
// viewport the views live in, the about and help panels and the splash of the first open.

kZoomSteps := [1.0, 1.25, 1.5, 2.0];

// A/B comparison: the letter shown is the state being heard; copying makes the other one the same.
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
// Header buttons are this high, centred in their areas.
kHeaderButtonHeight := 26;

// Header items a root function makes when the editor has it: each places its widgets in its area.
function optionalHeaderItems(maker, title) {
    return hasRootSlot(maker) ? ::getroottable()[maker](title) : [];
}

function rootText(name) {
    if (!hasRootSlot(name))
        return "";
    var text = ::getroottable()[name]();
    return typeof text == "string" ? text : "";
}

// A sample rate as the header shows it: "44.1 kHz", "48 kHz".
function sampleRateText(rate) {
    if (rate <= 0)
        return "-- kHz";
    var tenths = (rate / 100.0 + 0.5).tointeger();
    var whole = tenths / 10;
    var fraction = tenths % 10;
    return (fraction == 0 ? whole.tostring() : whole + "." + fraction) + " kHz";
}

// --- buttons ----------------------------------------------------------------------------------

// An image alone; its face shows only under the mouse, pressed or checked.
class IconButton extends SVGButton {
    constructor(owner, name, ...) {
        SVGButton.constructor.call(this, owner, name, vargc > 0 ? vargv[0] : null, vargc > 1 ? vargv[1] : null);
        iconFill = 0.75;
        color = lightBGColor;
        hoverColor = separatorColor;
    }

    function paintFace(p) {
        if (checked || hovered || pressed)
            fillRoundRect(p, 0, 0, width, height, radius, faceColor());
    }
}

// An image on the header's button face.
class HeaderIconButton extends SVGButton {
    constructor(owner, name, ...) {
        SVGButton.constructor.call(this, owner, name, vargc > 0 ? vargv[0] : null, vargc > 1 ? vargv[1] : null);
        iconFill = 0.62;
        color = lightBGColor;
        hoverColor = separatorColor;
        checkedColor = primaryControlColor;
    }
}

// The product's mark and title; a click shows the about panel.
class OstrellTarrowSVGButton extends ParamButton {
    constructor(owner, productText) {
        ParamButton.constructor.call(this, owner, null);
        text = productText;
        onClick = function() {
            showAbout();
        };
    }

    function paint(p) {
        var opacity = pressed ? 0.7 : (hovered ? 1.0 : 0.9);
        var logo = cachedSVG("logo");
        if (logo != null)
            drawFittedSVG(p, logo, 0, 0, height, height, opacity);
        var titleImage = cachedSVG("title");
        var left = height + 8;
        if (titleImage != null) {
            drawFittedSVG(p, titleImage, left, 0, width - left, height, opacity);
            return;
        }
        p.setFont("Manrope-Bold");
        p.setTextSize(13);
        p.setColor(colorAlpha(secondaryControlColor, opacity));
        drawAlignedText(p, text, left, 0, width - left, height, Painter.ALIGN_Left);
    }
}

// A and B as letters, copy as an image, in the header's colours.
class ABButtonTarrow extends ABButton {
    function makeLetterButton(buttonLetter) {
        var b = ABButton.makeLetterButton.call(this, buttonLetter);
        b.fontName = "Manrope-Bold";
        b.fontSize = 13.0;
        b.color = lightBGColor;
        b.hoverColor = separatorColor;
        b.checkedColor = litFaceColor;
        return b;
    }

    function makeCopyButton() {
        var self = this;
        var b = HeaderIconButton(this, "copy", null, function() : (self) {
            self.copy();
        });
        b.text = "Copy";
        return b;
    }
}

// --- status -----------------------------------------------------------------------------------

// The sample rate and the plug-in format the editor runs in, refreshed twice a second. At a rate
// where the hall is not played the second line says "Dry only" in the accent colour, and the
// plug-in's reason is the widget's text.
class Status extends Widget {
    lines = null;
    refreshTicks = 30;

    constructor(owner) {
        Widget.constructor.call(this, owner);
        lines = statusLines();
        enableTick(this);
    }

    function statusLines() {
        var rate = hasRootSlot("getSampleRate") ? getSampleRate() : 0;
        return [sampleRateText(rate), rootText("getPluginFormat"), rootText("getHallCondition")];
    }

    function text() {
        var shown = lines[1] == "" ? lines[0] : lines[0] + " " + lines[1];
        return lines[2] == "" ? shown : shown + " - " + lines[2];
    }

    function tick() {
        if (::tickCounter % refreshTicks != 0)
            return;
        var now = statusLines();
        if (now[0] != lines[0] || now[1] != lines[1] || now[2] != lines[2]) {
            lines = now;
            update();
        }
    }

    function paint(p) {
        p.setFont("Manrope-Medium");
        p.setTextSize(11);
        p.setColor(secondaryControlColor);
        var second = lines[2] != "" ? "Dry only" : lines[1];
        var single = second == "";
        drawAlignedText(p, lines[0], 0, 0, width, single ? height : height / 2.0, Painter.ALIGN_Right);
        if (single)
            return;
        p.setColor(lines[2] != "" ? primaryControlColor : colorAlpha(secondaryControlColor, 0.6));
        drawAlignedText(p, second, 0, height / 2.0, width, height / 2.0, Painter.ALIGN_Right);
    }
}

// --- header -----------------------------------------------------------------------------------

class TitleWidget extends Widget {
    productText = "";
    presetItems = null;
    meterItems = null;
    scaleItems = null;
    logoButton = null;
    abButton = null;
    // The A/B control's parts, reachable as before.
    aButton = null;
    bButton = null;
    copyButton = null;
    zoomButton = null;
    helpButton = null;
    status = null;
    separators = null;

    constructor(owner, text) {
        Widget.constructor.call(this, owner);
        productText = text;
        logoButton = OstrellTarrowSVGButton(this, text);
        abButton = ABButtonTarrow(this, function(letter) {
            switchAB(letter);
        }, function() {
            if (hasRootSlot("copyABState"))
                copyABState();
        });
        aButton = abButton.aButton;
        bButton = abButton.bButton;
        copyButton = abButton.copyButton;
        presetItems = optionalHeaderItems("createPresetHeaderItems", this);
        meterItems = optionalHeaderItems("createMetersHeaderItems", this);
        scaleItems = optionalHeaderItems("createScaleHeaderItems", this);
        zoomButton = Button(this, "Zoom", function() {
            var win = ::pluginWidget;
            win.setZoom(nextZoom(win.zoom));
            if (hasRootSlot("setDoubleSetting"))
                setDoubleSetting("defaultScale", win.zoom);
        });
        helpButton = HeaderIconButton(this, "help", null, function() {
            showHelp();
        });
        status = Status(this);
        // Between the areas: after the logo, the presets, A/B, the meters and the scale.
        separators = [];
        foreach (x in [190, 525, 645, 765, 835]) {
            var s = TarrowSeparator(this);
            s.x = x - 2;
            separators.append(s);
        }
        showAB();
    }

    function resized() {
        var top = kHeaderABRect[1] + (kHeaderABRect[3] - kHeaderButtonHeight) / 2;
        logoButton.setGeometry(kHeaderLogoRect[0], kHeaderLogoRect[1], kHeaderLogoRect[2], kHeaderLogoRect[3]);
        abButton.setGeometry(kHeaderABRect[0], top, kHeaderABRect[2], kHeaderButtonHeight);
        zoomButton.setGeometry(kHeaderScaleRect[0], top, kHeaderScaleRect[2], kHeaderButtonHeight);
        zoomButton.setVisible(scaleItems.len() == 0);
        helpButton.setGeometry(kHeaderHelpRect[0], top, kHeaderHelpRect[2], kHeaderButtonHeight);
        status.setGeometry(kHeaderStatusRect[0], kHeaderStatusRect[1], kHeaderStatusRect[2], kHeaderStatusRect[3]);
        foreach (s in separators)
            s.setGeometry(s.x, 16, 4, height - 32);
    }

    function showAB() {
        abButton.setLetter(data.abLetter);
    }

    function paint(p) {
        fillRect(p, 0, 0, width, height, mainBGColor);
        fillRect(p, 0, height - 1, width, 1, separatorColor);
    }
}

// --- about and help ---------------------------------------------------------------------------

// Lines of text, the first as a heading; an empty line is a small gap.
class AboutText extends Widget {
    lines = null;
    lineHeight = 20.0;

    constructor(owner, textLines) {
        Widget.constructor.call(this, owner);
        lines = textLines;
    }

    function text() {
        var all = "";
        foreach (i, line in lines)
            all += (i > 0 ? "\n" : "") + line;
        return all;
    }

    function lineBoxHeight(i) {
        if (lines[i] == "")
            return lineHeight / 2;
        return i == 0 ? lineHeight * 1.5 : lineHeight;
    }

    function contentHeight() {
        var h = 0.0;
        foreach (i, line in lines)
            h += lineBoxHeight(i);
        return h;
    }

    function paint(p) {
        var y = 0.0;
        foreach (i, line in lines) {
            var h = lineBoxHeight(i);
            if (line != "") {
                var heading = i == 0;
                p.setFont(heading ? "Manrope-Bold" : "Open Sans");
                p.setTextSize(heading ? 18 : 13);
                p.setColor(heading ? secondaryControlColor : colorAlpha(secondaryControlColor, 0.85));
                drawAlignedText(p, line, 0, y, width, h, Painter.ALIGN_Center);
            }
            y += h;
        }
    }
}

// A panel over the whole editor: a click anywhere or Escape closes it. Modal while shown.
class About extends Widget {
    body = null;
    logo = null;
    panelWidth = 640;
    panelHeight = 0;

    constructor(owner, textLines) {
        Widget.constructor.call(this, owner);
        name = "about";
        setGeometry(0, 0, owner.width, owner.height);
        body = AboutText(this, textLines);
        // The logo above the text, margins round both.
        panelHeight = 80 + body.contentHeight() + 24;
        var px = (width - panelWidth) / 2.0;
        var py = (height - panelHeight) / 2.0;
        body.setGeometry(px + 30, py + 80, panelWidth - 60, panelHeight - 104);
        logo = SVGLabel(this, "logo");
        logo.setGeometry(px + (panelWidth - 48) / 2.0, py + 20, 48, 48);
        ::modalWidget.append(this);
        ::keyGrabber.append(this);
    }

    function close() {
        foreach (stack in [::modalWidget, ::keyGrabber]) {
            var i = lastIndexOf(stack, this);
            if (i >= 0)
                stack.remove(i);
        }
        if (parentWidget != null)
            parentWidget.removeChild(this);
        if (::pluginWidget != null && ::pluginWidget.panel == this)
            ::pluginWidget.panel = null;
    }

    function mouseDown(px, py, button) {
        return true;
    }

    function mouseUp(px, py, button) {
        close();
        return true;
    }

    function keyDown(key) {
        if (key == "escape" || key == "return" || key == "enter") {
            close();
            return true;
        }
        return false;
    }

    function paint(p) {
        fillRect(p, 0, 0, width, height, colorAlpha(mainBGColor, 0.75));
        var px = (width - panelWidth) / 2.0;
        var py = (height - panelHeight) / 2.0;
        fillRoundRect(p, px, py, panelWidth, panelHeight, 8, lightBGColor);
        strokeRoundRect(p, px, py, panelWidth, panelHeight, 8, 1, separatorColor);
    }
}

function aboutLines() {
    var product = rootText("getProductText");
    var maker = rootText("getManufacturerText");
    var version = rootText("getVersionText");
    var format = rootText("getPluginFormat");
    var host = rootText("getHostName");
    var lines = [product != "" ? product : "Ostrell Tarrow Reverb Vemo"];
    if (version != "")
        lines.append("Version " + version);
    lines.append("by " + (maker != "" ? maker : "HALVO"));
    if (format != "" || host != "") {
        var running = format != "" ? format + " plug-in" : "Plug-in";
        lines.append(host != "" ? running + " in " + host : running);
    }
    lines.extend(["", "Convolution reverb of one recorded hall.", "",
                  "Fonts: Open Sans (Apache License 2.0),", "Manrope (SIL Open Font License 1.1)", "",
                  "Click or press Escape to close."]);
    return lines;
}

function helpLines() {
    var lines = ["Help",
                 "Pick where the sound plays: click a section on the hall plan,",
                 "or step through the sections with the arrow keys.",
                 "Orchestra, Drums & Vocals and General show plans of the hall;",
                 "EQ shapes the sound of the reverb.",
                 "Drag a knob up or down to change its value.",
                 "A and B hold two settings to compare; the copy button makes both the same.",
                 "Presets are saved, loaded and deleted from the header.",
                 "The gallery shows pictures of the hall."];
    if (manualUrl != "")
        lines.append("Manual: " + manualUrl);
    lines.extend(["", "Click or press Escape to close."]);
    return lines;
}

function showPanel(textLines) {
    var win = ::pluginWidget;
    if (win == null)
        return null;
    if (win.panel != null)
        win.panel.close();
    win.dismissSplash();
    win.panel = About(win, textLines);
    return win.panel;
}

function showAbout() {
    return showPanel(aboutLines());
}

function showHelp() {
    return showPanel(helpLines());
}

// --- splash -----------------------------------------------------------------------------------

// 0.8 s at the editor's 60 ticks a second.
kSplashTicks := 48;
kSplashFadeTicks := 12;
// The process's bitmap cache outlives single editors: an entry there marks the splash as shown.
kSplashMark := "splash.shown";

function splashDue() {
    return hasRootSlot("BitmapCache") && hasRootSlot("Bitmap") && !BitmapCache.contains(kSplashMark);
}

function markSplashShown() {
    var mark = Bitmap();
    mark.init(1, 1);
    BitmapCache.add(kSplashMark, mark);
}

// The product's card over the editor for a moment after it opens. It takes no input: presses go
// to the views under it (and end it early).
class Splash extends Widget {
    startTick = -1;
    cardWidth = 360;
    cardHeight = 120;

    constructor(owner) {
        Widget.constructor.call(this, owner);
        name = "splash";
        setGeometry(0, 0, owner.width, owner.height);
        // Shown from the first tick: nothing is on screen before the editor's timer runs.
        _visible = false;
        enableTick(this);
    }

    function contains(px, py) {
        return false;
    }

    function isShowing() {
        return startTick >= 0 && _visible;
    }

    function tick() {
        if (startTick < 0) {
            startTick = ::tickCounter;
            setVisible(true);
            return;
        }
        var age = ::tickCounter - startTick;
        if (age >= kSplashTicks)
            finish();
        else if (age >= kSplashTicks - kSplashFadeTicks)
            updateRect((width - cardWidth) / 2.0, (height - cardHeight) / 2.0, cardWidth, cardHeight);
    }

    function finish() {
        disableTick(this);
        setVisible(false);
        if (parentWidget != null) {
            if ("splash" in parentWidget && parentWidget.splash == this)
                parentWidget.splash = null;
            parentWidget.removeChild(this);
        }
    }

    function paint(p) {
        var age = ::tickCounter - startTick;
        var opacity = clamp01((kSplashTicks - age).tofloat() / kSplashFadeTicks);
        var cx = (width - cardWidth) / 2.0;
        var cy = (height - cardHeight) / 2.0;
        fillRoundRect(p, cx, cy, cardWidth, cardHeight, 10, colorAlpha(lightBGColor, opacity));
        var logo = cachedSVG("logo");
        if (logo != null)
            drawFittedSVG(p, logo, cx + 24, cy + 30, 60, 60, opacity);
        var titleImage = cachedSVG("title");
        if (titleImage != null)
            drawFittedSVG(p, titleImage, cx + 100, cy + 34, cardWidth - 124, 30, opacity);
        p.setFont("Manrope-SemiBold");
        p.setTextSize(12);
        p.setColor(colorAlpha(secondaryControlColor, opacity));
        drawAlignedText(p, "HALVO", cx + 100, cy + 70, cardWidth - 124, 20, Painter.ALIGN_Left);
    }
}

// --- window -----------------------------------------------------------------------------------

class PluginWidget extends Widget {
    titleWidget = null;
    viewport = null;
    presetCreation = false;
    // The about or help panel while one is shown, and the splash while it runs.
    panel = null;
    splash = null;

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
        if (splashDue()) {
            markSplashShown();
            splash = Splash(this);
        }
    }

    function dismissSplash() {
        if (splash != null)
            splash.finish();
    }

    // The splash never holds a press back: it ends, and the press goes on as usual.
    function windowMouseDown(px, py, button) {
        dismissSplash();
        return Widget.windowMouseDown.call(this, px, py, button);
    }

    function zoomChanged() {
        data.zoom = zoom;
    }

    function dataLoaded() {
        titleWidget.showAB();
        if (::tarrowGallery != null)
            ::tarrowGallery.dataLoaded();
    }
}
