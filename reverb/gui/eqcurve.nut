// The equaliser's graph: a log frequency axis from 20 Hz to 20 kHz and a gain axis of +-18 dB, a
// curve per enabled band and their sum. The curves are computed by the plug-in's equaliser object
// and kept until a band changes.

kEqLowFrequency := 20.0;
kEqHighFrequency := 20000.0;
kEqRangeDb := 18.0;
kEqCurvePoints := 256;
kEqBandColors := [stringsColor, brassColor, percussionColor, woodwindColor, harpColor];
kEqSumColor := 0xFFFFFFFF;
// The axis labels keep a contrast of 4.5:1 with the graph's ground.
kEqLabelColor := 0xFFC8D4E0;
kEqGridFrequencies := [20, 50, 100, 200, 500, 1000, 2000, 5000, 10000, 20000];
kEqGridDb := [-18, -12, -6, 0, 6, 12, 18];

// The band parameters: an array of EqBandCount tables {enabled, type, frequency, gain, q} of
// Parameter, or an empty array when the plug-in has none.
function getEQParams() {
    var bands = [];
    if (!hasRootSlot("params"))
        return bands;
    for (var b = 0; b < EqBandCount; ++b) {
        var id = "eq" + b;
        var band = {};
        foreach (field in ["enabled", "type", "frequency", "gain", "q"]) {
            if (!((id + field) in ::params))
                return [];
            band[field] := ::params[id + field];
        }
        bands.append(band);
    }
    return bands;
}

function hasEqualizer() {
    return hasRootSlot("eq_parameter_wrapper") && ::eq_parameter_wrapper != null;
}

function eqGainToDb(gain) {
    return gain > 0 ? 20.0 * ::log10(gain) : -kEqRangeDb;
}

function eqDbToGain(db) {
    return ::pow(10.0, db / 20.0);
}

function eqFrequencyLabel(f) {
    return f >= 1000 ? (f / 1000) + "k" : f.tostring();
}

class EQCurve extends Widget {
    bands = null;
    // Per band the points in dB (null: band off), and their sum; null until computed.
    bandCurves = null;
    sumCurve = null;
    stale = true;
    // Plot frame inside the widget, in units.
    plotX = 40.0;
    plotY = 8.0;
    plotW = 0.0;
    plotH = 0.0;

    constructor(owner) {
        Widget.constructor.call(this, owner);
        bands = getEQParams();
        foreach (band in bands)
            foreach (field, parameter in band)
                observe(parameter.word(), function() {
                    bandChanged();
                });
    }

    function resized() {
        plotW = max(10, width - plotX - 12);
        plotH = max(10, height - plotY - 22);
        stale = true;
    }

    function bandChanged() {
        stale = true;
        update();
    }

    function frequencyToX(f) {
        var r = ::log(clamp(f, kEqLowFrequency, kEqHighFrequency) / kEqLowFrequency) /
                ::log(kEqHighFrequency / kEqLowFrequency);
        return plotX + r * plotW;
    }

    function xToFrequency(px) {
        var r = clamp((px - plotX) / plotW, 0.0, 1.0);
        return kEqLowFrequency * ::pow(kEqHighFrequency / kEqLowFrequency, r);
    }

    function dbToY(db) {
        return plotY + (kEqRangeDb - clamp(db, -kEqRangeDb, kEqRangeDb)) / (2 * kEqRangeDb) * plotH;
    }

    function yToDb(py) {
        return kEqRangeDb - clamp((py - plotY) / plotH, 0.0, 1.0) * 2 * kEqRangeDb;
    }

    // Recomputes every band's curve and the sum; called when a band changed.
    function updateGraphs() {
        stale = false;
        bandCurves = [];
        sumCurve = array(kEqCurvePoints, 0.0);
        var usable = hasEqualizer();
        foreach (band in bands) {
            if (!usable || band.enabled.mappedValue() < 0.5) {
                bandCurves.append(null);
                continue;
            }
            var eq = ::eq_parameter_wrapper;
            eq.prepareEqualizerCurve(band.type.mappedValue().tointeger(), band.frequency.mappedValue(),
                                     band.gain.mappedValue(), band.q.mappedValue(), kEqLowFrequency,
                                     kEqHighFrequency, kEqCurvePoints);
            var points = array(kEqCurvePoints, 0.0);
            for (var i = 0; i < kEqCurvePoints; ++i) {
                points[i] = eq.getEqualizerCurve(i);
                sumCurve[i] += points[i];
            }
            bandCurves.append(points);
        }
    }

    function strokeCurve(p, points, color, strokeWidth) {
        p.resetPath();
        for (var i = 0; i < points.len(); ++i) {
            var px = plotX + plotW * i / (points.len() - 1);
            var py = dbToY(points[i]);
            if (i == 0)
                p.moveTo(px, py);
            else
                p.lineTo(px, py);
        }
        p.setColor(color);
        p.setStyle(Painter.STYLE_Stroke);
        p.setStrokeWidth(strokeWidth);
        p.stroke();
        p.setStyle(Painter.STYLE_Fill);
    }

    function paintGrid(p) {
        p.setFont("Open Sans");
        p.setTextSize(10);
        foreach (f in kEqGridFrequencies) {
            var gx = frequencyToX(f);
            fillRect(p, gx, plotY, 1, plotH, separatorColor);
            p.setColor(kEqLabelColor);
            drawAlignedText(p, eqFrequencyLabel(f), gx - 20, plotY + plotH + 2, 40, 18, Painter.ALIGN_Center);
        }
        foreach (db in kEqGridDb) {
            var gy = dbToY(db);
            fillRect(p, plotX, gy, plotW, 1, db == 0 ? brightness(separatorColor, 1.6) : separatorColor);
            p.setColor(kEqLabelColor);
            drawAlignedText(p, (db > 0 ? "+" : "") + db, 0, gy - 9, plotX - 6, 18, Painter.ALIGN_Right);
        }
    }

    function paint(p) {
        if (stale)
            updateGraphs();
        fillRoundRect(p, 0, 0, width, height, 8, eqWindowGraphBackgroundColor);
        paintGrid(p);
        p.setAntiAlias(true);
        foreach (i, points in bandCurves)
            if (points != null)
                strokeCurve(p, points, colorAlpha(kEqBandColors[i % kEqBandColors.len()], 0.8), 1.0);
        strokeCurve(p, sumCurve, kEqSumColor, 2.0);
    }
}
