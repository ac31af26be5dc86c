// The output meters and the header's bypass and meters buttons. The meters read each output
// channel's held peak and mean square from the plug-in on every tick (both are linear: a peak
// magnitude and a mean of squares), and show per speaker its solo and its output gain.

// The meter's scale in dBFS, and the look of its bars (units).
kMeterMinDb := -60.0;
kMeterMaxDb := 6.0;
// Bar tops move in whole steps, so that a level change smaller than a step draws nothing.
kMeterBarStep := 1.0;
kMeterOverHeight := 6.0;
// The held peak stays this many ticks, then falls by kMeterHoldFallDb a tick; the peak bar itself
// falls by kMeterPeakFallDb a tick.
kMeterHoldTicks := 60;
kMeterHoldFallDb := 0.3;
kMeterPeakFallDb := 1.0;
// Below this a level is silence.
kMeterFloorDb := -144.0;

function meanSquareToDb(meanSquare) {
    return meanSquare <= 0 ? kMeterFloorDb : 10.0 * ::log10(meanSquare);
}

function meterDbText(db) {
    return db <= kMeterMinDb ? "-inf" : ::format("%.1f", db);
}

// A parameter of the plug-in by id, or null.
function reverbParameter(id) {
    return hasRootSlot("params") && (id in ::params) ? ::params[id] : null;
}

// A header button: an outline that lights when checked, an icon from the SVG cache when there is
// one of that name, else the text.
class HeaderButton extends ParamButton {
    iconName = null;

    constructor(owner, parameterOrNull, ...) {
        ParamButton.constructor.call(this, owner, parameterOrNull);
        if (vargc > 0)
            text = vargv[0];
        color = mainBGColor;
        hoverColor = lightBGColor;
        checkedColor = litFaceColor;
        textColor = secondaryControlColor;
        fontSize = 11.0;
    }

    function icon() {
        if (iconName == null || !hasRootSlot("SVGCache") || !SVGCache.contains(iconName))
            return null;
        return SVGCache.get(iconName);
    }

    function paint(p) {
        fillRoundRect(p, 0, 0, width, height, radius, faceColor());
        if (!checked)
            strokeRoundRect(p, 0.5, 0.5, width - 1, height - 1, radius, 1.0, separatorColor);
        var svg = icon();
        if (svg != null) {
            var size = min(width, height) - 8;
            p.drawSVGRect(svg, (width - size) / 2, (height - size) / 2, size, size);
            return;
        }
        p.setFont(fontName);
        p.setTextSize(fontSize);
        p.setColor(checked ? checkedTextColor : textColor);
        drawAlignedText(p, text, 0, 0, width, height, Painter.ALIGN_Center);
    }
}

// The plug-in's "bypass" parameter (the host's bypass as well): lit while the reverb is bypassed
// and the input passes through unchanged.
class BypassButton extends HeaderButton {
    constructor(owner, parameter) {
        HeaderButton.constructor.call(this, owner, parameter, "Bypass");
        checkedColor = brassColor;
        checkedTextColor = mainBGColor;
    }
}

// Shows or hides the meters panel; follows the editor data, which a load may change.
class MetersToggleButton extends HeaderButton {
    constructor(owner) {
        HeaderButton.constructor.call(this, owner, null, "Meters");
        checkable = true;
        checked = data.meters;
        enableTick(this);
    }

    function clicked() {
        HeaderButton.clicked.call(this);
        showMeters(checked);
    }

    function tick() {
        setChecked(data.meters);
    }
}

function showMeters(on) {
    data.meters = on;
    if (::widget != null && ("layoutViews" in ::widget))
        ::widget.layoutViews();
}

// The header's bypass button and meters toggle once made.
metersHeader := {bypass = null, toggle = null};

function createMetersHeaderItems(title) {
    var r = kHeaderMetersRect;
    var items = [];
    var bypass = reverbParameter("bypass");
    if (bypass != null) {
        var b = BypassButton(title, bypass);
        b.setGeometry(r[0], 17, 58, 26);
        items.append(b);
        ::metersHeader.bypass = b;
    }
    var toggle = MetersToggleButton(title);
    toggle.setGeometry(r[0] + 62, 17, r[2] - 62, 26);
    items.append(toggle);
    ::metersHeader.toggle = toggle;
    return items;
}

// One vertical bar: the mean square's level over the peak's, a held peak line, and an over mark
// at the top once a peak passed 0 dBFS, until clicked.
class PeakRmsMeter extends BaseKnob {
    rmsDb = -144.0;
    peakDb = -144.0;
    heldDb = -144.0;
    holdTicks = 0;
    // The highest peak since the last reset, for the label.
    maxDb = -144.0;
    over = false;
    // What is drawn now: bar tops and the held line in units, the over mark.
    drawn = null;
    onReset = null;

    constructor(owner) {
        BaseKnob.constructor.call(this, owner);
        drawn = [-1, -1, -1, false];
    }

    // The top of a bar at a level, in units of this widget, in whole bar steps.
    function levelToY(db) {
        var top = kMeterOverHeight + 2;
        var span = height - top;
        var f = clamp01((db - kMeterMinDb) / (kMeterMaxDb - kMeterMinDb));
        return top + ::floor(span * (1.0 - f) / kMeterBarStep + 0.5) * kMeterBarStep;
    }

    // The read values of one tick: a peak magnitude and a mean square, both linear.
    function setLevels(peak, meanSquare) {
        var db = toDb(peak);
        rmsDb = meanSquareToDb(meanSquare);
        peakDb = max(db, peakDb - kMeterPeakFallDb);
        if (db >= heldDb) {
            heldDb = db;
            holdTicks = kMeterHoldTicks;
        } else if (holdTicks > 0) {
            holdTicks -= 1;
        } else {
            heldDb = max(heldDb - kMeterHoldFallDb, kMeterFloorDb);
        }
        if (db > maxDb)
            maxDb = db;
        if (peak > 1.0)
            over = true;
        return refresh();
    }

    // Redraws when what shows changed; true then.
    function refresh() {
        var now = [levelToY(rmsDb), levelToY(peakDb), levelToY(heldDb), over];
        var changed = false;
        foreach (i, v in now)
            if (v != drawn[i])
                changed = true;
        if (!changed)
            return false;
        drawn = now;
        update();
        return true;
    }

    function resetHold() {
        over = false;
        heldDb = peakDb;
        holdTicks = 0;
        maxDb = peakDb;
        refresh();
        update();
        if (onReset != null)
            onReset();
    }

    function mouseDown(px, py, button) {
        return button == 1 ? true : null;
    }
    function mouseDrag(px, py) {
        return true;
    }
    function mouseUp(px, py, button) {
        if (button == 1 && contains(px, py))
            resetHold();
        return true;
    }
    function doubleClick(px, py, button) {
        return null;
    }
    function mouseWheel(px, py, dx, dy) {
        return null;
    }

    function paint(p) {
        var top = kMeterOverHeight + 2;
        fillRect(p, 0, 0, width, kMeterOverHeight, over ? meterBarOverColor : secondaryBGColor);
        fillRect(p, 0, top, width, height - top, secondaryBGColor);
        var zeroY = levelToY(0.0);
        var peakY = levelToY(peakDb);
        if (peakY < height)
            fillRect(p, 0, peakY, width, height - peakY, colorAlpha(meterBarPeakColor, 0.45));
        var rmsY = levelToY(rmsDb);
        if (rmsY < height)
            fillRect(p, 0, rmsY, width, height - rmsY, meterBarRMSColor);
        // The part of the bars above full scale.
        if (peakY < zeroY)
            fillRect(p, 0, peakY, width, zeroY - peakY, meterBarOverColor);
        fillRect(p, 0, zeroY, width, 1, colorAlpha(meterColor, 0.6));
        if (heldDb > kMeterMinDb)
            fillRect(p, 0, levelToY(heldDb), width, 2, meterPeakColor);
    }
}

// Above a bar: the speaker's short name and the highest peak since the bar's last reset (a click
// resets it).
class MeterLabel extends Widget {
    bar = null;
    speakerName = "";
    shownText = "";

    constructor(owner, meterBar, name) {
        Widget.constructor.call(this, owner);
        bar = meterBar;
        speakerName = name;
        shownText = peakText();
    }

    function peakText() {
        return meterDbText(bar.maxDb);
    }

    function refresh() {
        var t = peakText();
        if (t == shownText)
            return;
        shownText = t;
        update();
    }

    function mouseDown(px, py, button) {
        return button == 1 ? true : null;
    }
    function mouseUp(px, py, button) {
        if (button == 1 && contains(px, py))
            bar.resetHold();
        return true;
    }

    function paint(p) {
        p.setFont("Manrope-SemiBold");
        p.setTextSize(11);
        p.setColor(secondaryControlColor);
        drawAlignedText(p, speakerName, 0, 0, width, height / 2, Painter.ALIGN_Center);
        p.setFont("Open Sans");
        p.setTextSize(10);
        p.setColor(bar.over ? meterBarOverColor : meterColor);
        drawAlignedText(p, shownText, 0, height / 2, width, height / 2, Painter.ALIGN_Center);
    }
}

// The solo of one output speaker (its "solo" parameter): while any output is soloed only the
// soloed ones sound.
class ChannelButton extends ParamButton {
    constructor(owner, parameter) {
        ParamButton.constructor.call(this, owner, parameter);
        text = "S";
        fontSize = 10.0;
        color = mainBGColor;
        hoverColor = separatorColor;
        checkedColor = brassColor;
        checkedTextColor = mainBGColor;
    }
}

// The output gain of one speaker (its "output" parameter), in dB.
class OutputSpin extends ParamSpin {
    constructor(owner, parameter) {
        ParamSpin.constructor.call(this, owner, parameter);
        fontSize = 10.0;
        boxColor = mainBGColor;
        hoverBoxColor = separatorColor;
    }
}

// Levels written beside the first bar, as a studio meter's scale: its top, 0, the steps a mix is
// judged by, and its bottom.

function meterScaleText(db) {
    var whole = db.tointeger();
    return whole > 0 ? "+" + whole : "" + whole;
}
kMeterScaleWidth := 24.0;
// The figures need this much height each; a mark whose figure would come closer to one already
// written is left out. 0 and the bottom go first, then the steps, the top last.
kMeterScaleLabelHeight := 12.0;
kMeterScaleMarks := [0, kMeterMinDb, -12, -24, -48, -6, kMeterMaxDb];

// The marks written beside a bar, top to bottom: [dB, y of the figure's middle within the bar].
function meterScaleMarksShown(bar) {
    var kept = [];
    foreach (db in kMeterScaleMarks) {
        var y = bar.levelToY(db);
        var free = true;
        foreach (mark in kept)
            if (::fabs(mark[1] - y) < kMeterScaleLabelHeight)
                free = false;
        if (free)
            kept.append([db, y]);
    }
    kept.sort(function(a, b) {
        return a[1] < b[1] ? -1 : (a[1] > b[1] ? 1 : 0);
    });
    return kept;
}

// The meters panel: a strip per output channel of the plug-in (bar, label, solo, output gain),
// rebuilt when the output configuration changes.
class Meter extends Widget {
    strips = null;
    speakers = null;

    constructor(owner) {
        Widget.constructor.call(this, owner);
        name = "meters";
        strips = [];
        speakers = [];
        rebuild();
        enableTick(this);
    }

    function hasChannels() {
        return hasRootSlot("getChannelCount") && hasRootSlot("getChannel");
    }

    // The speaker index of each output channel now (-1 for none).
    function currentSpeakers() {
        var result = [];
        if (!hasChannels())
            return result;
        var n = getChannelCount();
        for (var i = 0; i < n; ++i)
            result.append(hasRootSlot("speakerToIndex") ? speakerToIndex(getChannel(i).speaker) : i);
        return result;
    }

    function rebuild() {
        foreach (strip in strips)
            foreach (w in [strip.label, strip.bar, strip.solo, strip.gain])
                if (w != null) {
                    w.stopObserving();
                    removeChild(w);
                }
        strips = [];
        speakers = currentSpeakers();
        if (!hasChannels())
            return;
        foreach (i, speakerIndex in speakers) {
            var mask = getChannel(i).speaker;
            var shortName = hasRootSlot("getSpeakerShortName") ? getSpeakerShortName(mask) : null;
            if (shortName == null)
                shortName = "" + (i + 1);
            var bar = PeakRmsMeter(this);
            var label = MeterLabel(this, bar, shortName);
            bar.onReset = function() : (label) {
                label.refresh();
            };
            var soloParameter = reverbParameter("solo" + shortName);
            var gainParameter = reverbParameter("output" + shortName);
            var solo = soloParameter != null ? ChannelButton(this, soloParameter) : null;
            var gain = gainParameter != null ? OutputSpin(this, gainParameter) : null;
            strips.append({bar = bar, label = label, solo = solo, gain = gain});
        }
        resized();
        update();
    }

    function resized() {
        var n = strips.len();
        if (n == 0)
            return;
        var pad = 8.0;
        var cell = (width - 2 * pad - kMeterScaleWidth) / n;
        var w = min(cell - 4, 64.0);
        var barWidth = min(w, 24.0);
        foreach (i, strip in strips) {
            var x0 = pad + kMeterScaleWidth + i * cell + (cell - w) / 2;
            strip.label.setGeometry(x0, 4, w, 30);
            strip.bar.setGeometry(x0 + (w - barWidth) / 2, 36, barWidth, max(height - 36 - 62, 20));
            if (strip.solo != null)
                strip.solo.setGeometry(x0, height - 58, w, 22);
            if (strip.gain != null)
                strip.gain.setGeometry(x0, height - 32, w, 24);
        }
    }

    // Every tick: the held values of each output channel; only the bars whose picture changed
    // are redrawn.
    function tick() {
        if (!hasChannels())
            return;
        if (getChannelCount() != strips.len()) {
            rebuild();
            return;
        }
        var checkSpeakers = hasRootSlot("speakerToIndex");
        foreach (i, strip in strips) {
            var channel = getChannel(i);
            if (checkSpeakers && speakerToIndex(channel.speaker) != speakers[i]) {
                rebuild();
                return;
            }
            strip.bar.setLevels(channel.getPeak(), channel.getRmsSquared());
            strip.label.refresh();
        }
    }

    function paint(p) {
        fillRoundRect(p, 0, 0, width, height, 8, lightBGColor);
        if (strips.len() == 0)
            return;
        var bar = strips[0].bar;
        p.setFont("Open Sans");
        p.setTextSize(9);
        p.setColor(colorAlpha(meterColor, 0.7));
        foreach (mark in meterScaleMarksShown(bar)) {
            var y = bar.y + mark[1];
            drawAlignedText(p, meterScaleText(mark[0]), 4, y - kMeterScaleLabelHeight / 2, kMeterScaleWidth,
                            kMeterScaleLabelHeight, Painter.ALIGN_Right);
        }
    }
}

function createMetersPanel(main) {
    return Meter(main);
}
