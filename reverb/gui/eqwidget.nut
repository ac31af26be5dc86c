// The equaliser page: the graph with a handle per enabled band (x frequency, y gain, wheel Q), the
// switch of the whole equaliser, and a strip of band controls (on/off, filter type) below it.

// Type index (the plug-in's order) to the icon of the SVG cache, and a short name.
kEqTypeIcons := ["peak", "ls", "hs", "hc", "lc", "bp", "notch"];
kEqTypeNames := ["Peak", "Low Shelf", "High Shelf", "High Cut", "Low Cut", "Band Pass", "Notch"];
kEqHandleRadius := 7.0;
kEqMinQ := 0.1;
kEqMaxQ := 10.0;

function eqTypeIcon(type) {
    var name = kEqTypeIcons[clamp(type, 0, kEqTypeIcons.len() - 1)];
    if (!hasRootSlot("SVGCache") || !SVGCache.contains(name))
        return null;
    return SVGCache.get(name);
}

// The handles over the graph. A drag is one edit gesture on the band's frequency and gain.
class EqOverlay extends Widget {
    curve = null;
    bands = null;
    // The band being dragged, or -1.
    dragBand = -1;

    constructor(owner, graph) {
        Widget.constructor.call(this, owner);
        curve = graph;
        bands = graph.bands;
    }

    function handlePosition(b) {
        var band = bands[b];
        return [curve.frequencyToX(band.frequency.mappedValue()),
                curve.dbToY(eqGainToDb(band.gain.mappedValue()))];
    }

    // The enabled band whose handle is under the point, the last drawn first; -1 if none.
    function bandAt(px, py) {
        for (var b = bands.len() - 1; b >= 0; --b) {
            if (bands[b].enabled.mappedValue() < 0.5)
                continue;
            var h = handlePosition(b);
            if (fabsOf(px - h[0]) <= kEqHandleRadius + 2 && fabsOf(py - h[1]) <= kEqHandleRadius + 2)
                return b;
        }
        return -1;
    }

    function mouseDown(px, py, button) {
        if (button != 1)
            return null;
        var b = bandAt(px, py);
        if (b < 0)
            return null;
        dragBand = b;
        bands[b].frequency.beginEdit();
        bands[b].gain.beginEdit();
        return true;
    }

    function mouseDrag(px, py) {
        if (dragBand < 0)
            return null;
        var band = bands[dragBand];
        band.frequency.setMappedValue(curve.xToFrequency(px));
        band.gain.setMappedValue(eqDbToGain(curve.yToDb(py)));
        curve.bandChanged();
        update();
        return true;
    }

    function mouseUp(px, py, button) {
        cancelGesture();
        return true;
    }

    function cancelGesture() {
        if (dragBand < 0)
            return;
        bands[dragBand].frequency.endEdit();
        bands[dragBand].gain.endEdit();
        dragBand = -1;
        update();
    }

    // The wheel changes the band's Q by steps of about 10 %.
    function mouseWheel(px, py, dx, dy) {
        var b = bandAt(px, py);
        if (b < 0 || dy == 0)
            return null;
        var q = bands[b].q;
        q.beginEdit();
        q.setMappedValue(clamp(q.mappedValue() * ::pow(1.1, dy), kEqMinQ, kEqMaxQ));
        q.endEdit();
        curve.bandChanged();
        update();
        return true;
    }

    function paint(p) {
        p.setAntiAlias(true);
        foreach (b, band in bands) {
            if (band.enabled.mappedValue() < 0.5)
                continue;
            var h = handlePosition(b);
            var color = kEqBandColors[b % kEqBandColors.len()];
            p.resetPath();
            p.circle(h[0], h[1], kEqHandleRadius);
            p.setColor(b == dragBand ? 0xFFFFFFFF : color);
            p.fill();
            p.setFont("Manrope-Bold");
            p.setTextSize(10);
            p.setColor(mainBGColor);
            drawAlignedText(p, (b + 1).tostring(), h[0] - kEqHandleRadius, h[1] - kEqHandleRadius,
                            2 * kEqHandleRadius, 2 * kEqHandleRadius, Painter.ALIGN_Center);
        }
        if (dragBand >= 0) {
            var band = bands[dragBand];
            var h = handlePosition(dragBand);
            p.setFont("Manrope-Medium");
            p.setTextSize(11);
            p.setColor(0xFFFFFFFF);
            drawAlignedText(p, band.frequency.displayText() + "  " + band.gain.displayText(), h[0] - 100,
                            h[1] - 30, 200, 18, Painter.ALIGN_Center);
        }
    }
}

// An on/off switch over a band's (or the whole equaliser's) enable parameter: a click is one edit
// gesture.
class EQBypassButton extends ParamButton {
    constructor(owner, enabledParameter, ...) {
        ParamButton.constructor.call(this, owner, enabledParameter);
        text = vargc > 0 ? vargv[0] : "On";
    }
}

// The filter type: its icon and name; a press opens a menu of the seven types with their icons,
// the wheel steps through them.
class TypeCombo extends ParamCombo {
    constructor(owner, typeParameter) {
        ParamCombo.constructor.call(this, owner, typeParameter, kEqTypeNames);
        wrap = true;
        icons = [];
        foreach (i, n in kEqTypeNames)
            icons.append(eqTypeIcon(i));
    }

    function type() {
        return clamp((parameter.mappedValue() + 0.5).tointeger(), 0, kEqTypeIcons.len() - 1);
    }

    function setType(t) {
        setIndex(t);
    }

    function paint(p) {
        var ground = hovered ? separatorColor : lightBGColor;
        if (open || pressed)
            ground = brightness(separatorColor, 0.7);
        fillRoundRect(p, 0, 0, width, height, 4, ground);
        var t = type();
        var icon = eqTypeIcon(t);
        if (icon != null)
            p.drawSVGRect(icon, 4, 2, height - 4, height - 4);
        p.setFont("Open Sans");
        p.setTextSize(11);
        p.setColor(secondaryControlColor);
        drawAlignedText(p, kEqTypeNames[t], height + 2, 0, width - height - 18, height, Painter.ALIGN_Left);
        paintArrow(p, width - 10, height / 2, secondaryControlColor);
    }
}

// One band's controls and its values.
class EqControl extends Widget {
    band = null;
    bandIndex = 0;
    enableButton = null;
    typeCombo = null;

    constructor(owner, bandParameters, index) {
        Widget.constructor.call(this, owner);
        band = bandParameters;
        bandIndex = index;
        enableButton = EQBypassButton(this, band.enabled);
        typeCombo = TypeCombo(this, band.type);
        foreach (field in ["frequency", "gain", "q"])
            observe(band[field].word(), function() {
                update();
            });
    }

    function resized() {
        enableButton.setGeometry(8, 6, 36, 22);
        typeCombo.setGeometry(50, 4, width - 58, 26);
    }

    function paint(p) {
        fillRoundRect(p, 0, 0, width, height, 6, secondaryBGColor);
        fillRect(p, 0, 0, 4, height, kEqBandColors[bandIndex % kEqBandColors.len()]);
        p.setFont("Open Sans");
        p.setTextSize(10);
        p.setColor(secondaryControlColor);
        var text = band.frequency.displayText() + "  " + band.gain.displayText() + "  Q " +
                   ::format("%.2f", band.q.mappedValue());
        drawAlignedText(p, text, 8, 34, width - 12, 18, Painter.ALIGN_Left);
    }
}

class EqStrip extends Widget {
    controls = null;

    constructor(owner, bands) {
        Widget.constructor.call(this, owner);
        controls = [];
        foreach (i, band in bands)
            controls.append(EqControl(this, band, i));
    }

    function resized() {
        var cell = controls.len() > 0 ? width / controls.len() : width;
        foreach (i, c in controls)
            c.setGeometry(i * cell + 2, 0, cell - 4, height);
    }
}

// The plug-in's switch of the whole equaliser, or null when it has none.
function eqEnabledParameter() {
    return hasRootSlot("params") && ("eqEnabled" in ::params) ? ::params.eqEnabled : null;
}

class EqWidget extends Widget {
    curve = null;
    overlay = null;
    strip = null;
    enableSwitch = null;

    constructor(owner) {
        Widget.constructor.call(this, owner);
        name = "EQ";
        curve = EQCurve(this);
        overlay = EqOverlay(curve, curve);
        strip = EqStrip(this, curve.bands);
        var globalEnable = eqEnabledParameter();
        if (globalEnable != null)
            enableSwitch = EQBypassButton(this, globalEnable, "EQ On");
    }

    function resized() {
        curve.setGeometry(0, 0, width, height - 62);
        overlay.setGeometry(0, 0, curve.width, curve.height);
        strip.setGeometry(0, height - 56, width, 56);
        // In the graph's top right corner, over the highest frequencies and gains.
        if (enableSwitch != null)
            enableSwitch.setGeometry(width - 76, 6, 68, 22);
    }

    function paint(p) {
        fillRoundRect(p, 0, 0, width, height, 8, mainBGColor);
    }
}
