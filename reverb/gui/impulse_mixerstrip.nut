// One microphone of an input channel: solo, pan between the first two outputs, level, delay and
// the cut-off of its impulse. Every change goes into the editor's position record.

// The level of a microphone row reaches +6 dB; the fader has a fourth-power taper.
kImpulseMaxGain := 2.0;
kImpulseMaxDelay := 0.2;
kImpulseMaxCutOff := 0.5;

function gainToFader(gain) {
    return unmapVol(clamp(gain, 0.0, kImpulseMaxGain) / kImpulseMaxGain);
}

function faderToGain(v) {
    return mapVol(clamp01(v)) * kImpulseMaxGain;
}

function gainText(gain) {
    return gain <= 0.0 ? "-inf" : ::format("%.1f", toDb(gain));
}

function msText(seconds) {
    return ::format("%.0f ms", seconds * 1000.0);
}

// The loudest cell of a row: the row's level.
function rowLevel(row) {
    var level = 0.0;
    foreach (cell in row)
        level = max(level, cell);
    return level;
}

// The balance of a two-column row, -1 (left only) to 1 (right only); 0 otherwise.
function rowPan(row) {
    if (row.len() != 2)
        return 0.0;
    var level = rowLevel(row);
    return level > 0.0 ? (row[1] - row[0]) / level : 0.0;
}

// A row with the given level and balance: the louder side at the level, the other reduced.
function levelPanRow(columns, level, pan) {
    if (columns != 2)
        return array(columns, level);
    return [level * min(1.0, 1.0 - pan), level * min(1.0, 1.0 + pan)];
}

// A value of the record shown to a knob as if it were a parameter.
class ParamWrapper extends Object {
    index = -1;
    title = "";
    getter = null;
    setter = null;
    textOf = null;
    defaultNormalised = 0.0;
    onBegin = null;
    onEnd = null;

    constructor(wrapperTitle, defaultValueNormalised, get, set, text) {
        Object.constructor.call(this);
        title = wrapperTitle;
        defaultNormalised = defaultValueNormalised;
        getter = get;
        setter = set;
        textOf = text;
    }

    function name() {
        return title;
    }
    function defaultValue() {
        return defaultNormalised;
    }
    function value() {
        return getter();
    }
    function setValue(v) {
        setter(v);
    }
    function beginEdit() {
        if (onBegin != null)
            onBegin();
    }
    function endEdit() {
        if (onEnd != null)
            onEnd();
    }
    function displayText() {
        return textOf(getter());
    }
    // No unit: a typed value is taken as it is, from 0 to 1.
    function format() {
        return null;
    }
    // Never notified: the editor refreshes the knob from the record.
    function word() {
        return -1;
    }
}

// A pan knob over a record value instead of a plug-in parameter.
class PresetPanKnob extends ParamKnob {
    constructor(owner, wrapper) {
        BaseKnob.constructor.call(this, owner);
        parameter = wrapper;
        title = wrapper.name();
        defaultValue = wrapper.defaultValue();
        value = clamp01(wrapper.value());
        dragRange = 150.0;
    }

    function refresh() {
        showValue(parameter.value());
    }

    function paint(p) {
        var size = min(width, height);
        var cx = width / 2;
        var cy = size / 2;
        var r = size / 2 - 3;
        p.setAntiAlias(true);
        p.setStyle(Painter.STYLE_Stroke);
        p.setStrokeWidth(3);
        strokeArc(p, cx, cy, r, 135, 270, trackColor);
        var from = 270.0;
        var sweep = (value - 0.5) * 270;
        if (sweep != 0)
            strokeArc(p, cx, cy, r, from, sweep, enabled ? color : colorAlpha(color, 0.4));
        p.setStyle(Painter.STYLE_Fill);
        var angle = degreeToRad(135 + 270 * value);
        p.resetPath();
        p.circle(cx + ::cos(angle) * (r - 5), cy + ::sin(angle) * (r - 5), 2);
        p.setColor(secondaryControlColor);
        p.fill();
    }
}

class ImpulseMixerStrip extends Widget {
    editor = null;
    channel = 0;
    microphone = 0;
    nameLabel = null;
    solo = null;
    pan = null;
    fader = null;
    delay = null;
    cutOff = null;

    constructor(owner, impulseEditor, channelIndex, microphoneIndex) {
        Widget.constructor.call(this, owner);
        editor = impulseEditor;
        channel = channelIndex;
        microphone = microphoneIndex;
        var strip = this;
        solo = ImpulseButton(this, "S", function() : (strip) {
            strip.toggleSolo();
        });
        solo.setOnColor(brassColor);
        var wrapper = ParamWrapper("Pan", 0.5, function() : (strip) {
            return (rowPan(strip.wetRow()) + 1.0) / 2.0;
        }, function(v) : (strip) {
            strip.setPan(v * 2.0 - 1.0);
        }, function(v) {
            var pan = ((v * 2.0 - 1.0) * 100).tointeger();
            return pan == 0 ? "C" : (pan < 0 ? "L" + (-pan) : "R" + pan);
        });
        pan = PresetPanKnob(this, wrapper);
        fader = Slider(this, true);
        fader.defaultValue = gainToFader(1.0);
        fader.onChange = function(v) : (strip) {
            strip.setLevel(faderToGain(v));
        };
        delay = Slider(this, false);
        delay.color = secondaryControlColor;
        delay.onChange = function(v) : (strip) {
            strip.setDelay(v * kImpulseMaxDelay);
        };
        cutOff = Slider(this, false);
        cutOff.color = percussionColor;
        cutOff.onChange = function(v) : (strip) {
            strip.setCutOff(v * kImpulseMaxCutOff);
        };
    }

    function resized() {
        var w = width;
        solo.setGeometry(4, 16, w - 8, 16);
        pan.setGeometry((w - 30) / 2, 36, 30, 30);
        var faderTop = 70;
        var faderHeight = max(20, height - faderTop - 62);
        fader.setGeometry((w - 14) / 2, faderTop, 14, faderHeight);
        delay.setGeometry(4, faderTop + faderHeight + 26, w - 8, 8);
        cutOff.setGeometry(4, faderTop + faderHeight + 48, w - 8, 8);
    }

    // The channel record this strip edits, or null.
    function record() {
        return editor.channelRecord(channel);
    }

    function wetRow() {
        var c = record();
        return c != null && microphone < c.wetGainMatrix.len() ? c.wetGainMatrix[microphone] : [];
    }

    function refresh() {
        var c = record();
        if (c == null)
            return;
        var row = wetRow();
        fader.showValue(gainToFader(rowLevel(row)));
        pan.refresh();
        pan.enabled = row.len() == 2;
        var delays = microphone < c.delayMatrix.len() ? c.delayMatrix[microphone] : [];
        delay.showValue(delays.len() > 0 ? delays[0] / kImpulseMaxDelay : 0.0);
        var cut = microphone < c.cutOffOverrides.len() ? c.cutOffOverrides[microphone] : 0.0;
        cutOff.showValue(cut / kImpulseMaxCutOff);
        solo.setChecked(microphone < c.wetSolos.len() && c.wetSolos[microphone]);
        update();
    }

    function setLevel(level) {
        var c = record();
        if (c == null || microphone >= c.wetGainMatrix.len())
            return;
        var row = c.wetGainMatrix[microphone];
        var old = rowLevel(row);
        if (old > 0.0) {
            foreach (i, cell in row)
                row[i] = cell * level / old;
        } else {
            c.wetGainMatrix[microphone] = levelPanRow(row.len(), level, pan.value * 2.0 - 1.0);
        }
        editor.commit();
    }

    function setPan(p) {
        var c = record();
        if (c == null || microphone >= c.wetGainMatrix.len() || c.wetGainMatrix[microphone].len() != 2)
            return;
        var level = rowLevel(c.wetGainMatrix[microphone]);
        c.wetGainMatrix[microphone] = levelPanRow(2, level, clamp(p, -1.0, 1.0));
        editor.commit();
    }

    function setDelay(seconds) {
        var c = record();
        if (c == null || microphone >= c.delayMatrix.len())
            return;
        var row = c.delayMatrix[microphone];
        foreach (i, cell in row)
            row[i] = seconds;
        editor.commit();
    }

    // Zero hands the cut-off back to the onset the pack finds.
    function setCutOff(seconds) {
        var c = record();
        if (c == null || microphone >= c.cutOffOverrides.len())
            return;
        c.cutOffOverrides[microphone] = seconds;
        editor.commit();
    }

    function toggleSolo() {
        var c = record();
        if (c == null)
            return;
        while (c.wetSolos.len() <= microphone)
            c.wetSolos.append(false);
        c.wetSolos[microphone] = !c.wetSolos[microphone];
        editor.commit();
    }

    function paint(p) {
        fillRoundRect(p, 0, 0, width, height, 3, lightBGColor);
        p.setFont("Manrope-Bold");
        p.setTextSize(10);
        p.setColor(secondaryControlColor);
        var names = editor.microphoneNames;
        var title = microphone < names.len() ? names[microphone] : (microphone + 1).tostring();
        drawAlignedText(p, title, 0, 0, width, 16, Painter.ALIGN_Center);
        p.setFont("Open Sans");
        p.setTextSize(9);
        var c = record();
        var row = wetRow();
        drawAlignedText(p, gainText(rowLevel(row)), 0, fader.y + fader.height + 2, width, 12, Painter.ALIGN_Center);
        if (c != null) {
            drawAlignedText(p, msText(delay.value * kImpulseMaxDelay), 0, delay.y - 12, width, 12,
                            Painter.ALIGN_Center);
            drawAlignedText(p, cutOff.value > 0 ? msText(cutOff.value * kImpulseMaxCutOff) : "auto", 0,
                            cutOff.y - 12, width, 12, Painter.ALIGN_Center);
        }
    }
}
