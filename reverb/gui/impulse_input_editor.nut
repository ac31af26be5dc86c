// One input channel of the current position: the recorded position and angle it plays, its
// microphones as a matrix of gains or delays to the outputs and as mixer strips, and the
// position's dry signal. CopyPasteDecorator adds copy, paste and drag and drop of the channel.

kImpulseMaxRecordedPosition := 36;
kImpulseMaxAngle := 360;
kImpulseAngleStep := 5;
// The type of the node that carries one channel's settings (clipboard, drag and drop).
kImpulseChannelNodeType := "impulseChannel";
kImpulseChannelKeys := ["positionIndex", "angle", "wetGainMatrix", "delayMatrix", "wetSolos", "cutOffOverrides"];

// A deep copy of a value of the record, so that two channels never share a row.
function cloneNode(value) {
    if (typeof value == "array")
        return map(value, cloneNode);
    if (typeof value == "table") {
        var copy = {};
        foreach (key, item in value)
            copy[key] := cloneNode(item);
        return copy;
    }
    return value;
}

// A number of the record stepped by two buttons, or by the wheel over it.
class ImpulseStepper extends Widget {
    title = "";
    lo = 0;
    hi = 0;
    step = 1;
    value = 0;
    onChange = null;
    minus = null;
    plus = null;

    constructor(owner, stepperTitle, minimum, maximum, stepSize) {
        Widget.constructor.call(this, owner);
        title = stepperTitle;
        lo = minimum;
        hi = maximum;
        step = stepSize;
        var stepper = this;
        minus = ImpulseButton(this, "-", function() : (stepper) {
            stepper.stepBy(-1);
        });
        plus = ImpulseButton(this, "+", function() : (stepper) {
            stepper.stepBy(1);
        });
    }

    function resized() {
        minus.setGeometry(width - 78, 3, 18, height - 6);
        plus.setGeometry(width - 18, 3, 18, height - 6);
    }

    function showValue(v) {
        if (v == value)
            return;
        value = v;
        update();
    }

    function stepBy(count) {
        var v = clamp(value + count * step, lo, hi);
        if (v == value)
            return;
        value = v;
        update();
        if (onChange != null)
            onChange(v);
    }

    function mouseWheel(px, py, dx, dy) {
        if (dy == 0)
            return null;
        stepBy(dy > 0 ? 1 : -1);
        return true;
    }

    function paint(p) {
        p.setFont("Open Sans");
        p.setTextSize(11);
        p.setColor(enabled ? secondaryControlColor : colorAlpha(secondaryControlColor, 0.5));
        drawAlignedText(p, title, 0, 0, width - 80, height, Painter.ALIGN_Left);
        p.setFont("Manrope-Bold");
        drawAlignedText(p, value.tostring(), width - 60, 0, 42, height, Painter.ALIGN_Center);
    }
}

class ImpulseInputEditor extends Widget {
    editor = null;
    channel = 0;
    position = null;
    angle = null;
    viewButton = null;
    showDelays = false;
    matrix = null;
    strips = null;
    dryGains = null;
    dryDelay = null;
    drySolo = null;
    dryMute = null;
    level = null;

    constructor(owner, impulseEditor, channelIndex) {
        Widget.constructor.call(this, owner);
        editor = impulseEditor;
        channel = channelIndex;
        var input = this;
        position = ImpulseStepper(this, "Position", -1, kImpulseMaxRecordedPosition, 1);
        position.onChange = function(v) : (input) {
            input.setField("positionIndex", v);
        };
        angle = ImpulseStepper(this, "Angle", 0, kImpulseMaxAngle, kImpulseAngleStep);
        angle.onChange = function(v) : (input) {
            input.setField("angle", v);
        };
        viewButton = ImpulseButton(this, "Gain", function() : (input) {
            input.toggleMatrixView();
        });
        matrix = Matrix(this);
        matrix.onChange = function(row, column, v) : (input) {
            input.setCell(row, column, v);
        };
        strips = [];
        dryGains = [];
        dryDelay = Slider(this, false);
        dryDelay.color = secondaryControlColor;
        dryDelay.onChange = function(v) : (input) {
            input.setDryValue("dryDelay", v * kImpulseMaxDelay);
        };
        drySolo = ImpulseButton(this, "Solo", function() : (input) {
            var c = input.record();
            if (c != null)
                input.setDryValue("drySolo", !c.drySolo);
        });
        drySolo.setOnColor(brassColor);
        dryMute = ImpulseButton(this, "Mute", function() : (input) {
            var c = input.record();
            if (c != null)
                input.setDryValue("dryMute", !c.dryMute);
        });
        dryMute.setOnColor(primaryControlColor);
        // The position's own level, the same on every channel's page.
        level = Slider(this, false);
        level.defaultValue = gainToFader(1.0);
        level.onChange = function(v) : (input) {
            if (input.editor.dto == null)
                return;
            input.editor.dto.gain = faderToGain(v);
            input.editor.commit();
        };
        showMatrix();
    }

    function record() {
        return editor.channelRecord(channel);
    }

    // The grid of microphones and their strips follow the model's names.
    function rebuild() {
        foreach (s in strips)
            removeChild(s);
        strips = [];
        foreach (m, name in editor.microphoneNames)
            strips.append(ImpulseMixerStrip(this, editor, channel, m));
        foreach (g in dryGains)
            removeChild(g);
        dryGains = [];
        var input = this;
        foreach (j, name in editor.outputNames) {
            var column = j;
            var fader = Slider(this, false);
            fader.defaultValue = gainToFader(1.0);
            fader.onChange = function(v) : (input, column) {
                input.setDryGain(column, faderToGain(v));
            };
            dryGains.append(fader);
        }
        matrix.setNames(editor.microphoneNames, editor.outputNames);
        resized();
    }

    function resized() {
        position.setGeometry(0, 0, 150, 24);
        angle.setGeometry(170, 0, 150, 24);
        viewButton.setGeometry(width - 70, 2, 70, 20);
        var bodyTop = 30;
        var dryHeight = 40;
        var bodyHeight = max(40, height - bodyTop - dryHeight - 6);
        var matrixWidth = 180 + 40 * max(0, editor.outputNames.len() - 2);
        matrixWidth = min(matrixWidth, width / 2);
        matrix.setGeometry(0, bodyTop, matrixWidth, bodyHeight);
        var count = strips.len();
        if (count > 0) {
            var stripWidth = (width - matrixWidth - 8) / count;
            foreach (m, s in strips)
                s.setGeometry(matrixWidth + 8 + m * stripWidth, bodyTop, stripWidth - 3, bodyHeight);
        }
        var dryTop = height - dryHeight;
        // The dry faders share what the delay, the buttons and the level leave.
        var x = 40;
        var pitch = dryGains.len() > 0 ? max(40.0, (width - 40 - 130 - 100 - 130) / dryGains.len()) : 0.0;
        foreach (j, g in dryGains) {
            g.setGeometry(x, dryTop + 24, pitch - 20, 10);
            x += pitch;
        }
        dryDelay.setGeometry(x, dryTop + 24, 110, 10);
        x += 130;
        drySolo.setGeometry(x, dryTop + 14, 44, 20);
        dryMute.setGeometry(x + 50, dryTop + 14, 44, 20);
        level.setGeometry(width - 120, dryTop + 24, 120, 10);
    }

    function toggleMatrixView() {
        showDelays = !showDelays;
        showMatrix();
    }

    function showMatrix() {
        viewButton.text = showDelays ? "Delay" : "Gain";
        viewButton.update();
        matrix.maxValue = showDelays ? kImpulseMaxDelay : kImpulseMaxGain;
        matrix.defaultValue = 0.0;
        matrix.formatter = showDelays ? function(v) {
            return ::format("%.0f", v * 1000.0);
        } : function(v) {
            return v <= 0.0 ? "-" : ::format("%.2f", v);
        };
        refresh();
    }

    // Copies of the record's rows, so that a drag in progress edits its own numbers.
    function shownMatrix(c) {
        var source = showDelays ? c.delayMatrix : c.wetGainMatrix;
        var rows = [];
        foreach (row in source)
            rows.append(clone row);
        return rows;
    }

    function refresh() {
        var c = record();
        if (c == null)
            return;
        position.showValue(c.positionIndex);
        angle.showValue(c.angle);
        matrix.showValues(shownMatrix(c));
        foreach (s in strips)
            s.refresh();
        foreach (j, g in dryGains)
            g.showValue(j < c.dryGainVector.len() ? gainToFader(c.dryGainVector[j]) : 0.0);
        dryDelay.showValue(c.dryDelay / kImpulseMaxDelay);
        drySolo.setChecked(c.drySolo);
        dryMute.setChecked(c.dryMute);
        level.showValue(gainToFader(editor.dto.gain));
        update();
    }

    function setField(key, v) {
        var c = record();
        if (c == null)
            return;
        c[key] = v;
        editor.commit();
    }

    function setCell(row, column, v) {
        var c = record();
        if (c == null)
            return;
        var rows = showDelays ? c.delayMatrix : c.wetGainMatrix;
        if (row < rows.len() && column < rows[row].len()) {
            rows[row][column] = v;
            editor.commit();
        }
    }

    // The dry values belong to the position: every channel's copy changes, the first one counts.
    function setDryValue(key, v) {
        if (editor.dto == null || editor.dto.impulses == null)
            return;
        foreach (c in editor.dto.impulses)
            c[key] = v;
        editor.commit();
    }

    function setDryGain(column, gain) {
        if (editor.dto == null || editor.dto.impulses == null)
            return;
        foreach (c in editor.dto.impulses)
            if (column < c.dryGainVector.len())
                c.dryGainVector[column] = gain;
        editor.commit();
    }

    // The channel's own settings, as a node for the clipboard or a drag.
    function settingsNode() {
        var c = record();
        if (c == null)
            return null;
        var settings = {};
        foreach (key in kImpulseChannelKeys)
            if (key in c)
                settings[key] := cloneNode(c[key]);
        return {type = kImpulseChannelNodeType, settings = settings};
    }

    // Takes another channel's settings; false when the node is not one.
    function applySettingsNode(node) {
        var c = record();
        if (c == null || typeof node != "table" || !("type" in node) || node.type != kImpulseChannelNodeType ||
            !("settings" in node) || typeof node.settings != "table")
            return false;
        // Only values of the kind the record holds are taken.
        foreach (key in kImpulseChannelKeys) {
            if (!(key in node.settings) || !(key in c))
                continue;
            var value = node.settings[key];
            var kind = typeof c[key];
            var numeric = kind == "integer" || kind == "float";
            if (typeof value == kind || (numeric && (typeof value == "integer" || typeof value == "float")))
                c[key] = numeric ? (kind == "integer" ? value.tointeger() : value.tofloat()) : cloneNode(value);
        }
        editor.commit();
        return true;
    }

    function paint(p) {
        var dryTop = height - 40;
        fillRect(p, 0, dryTop - 3, width, 1, separatorColor);
        p.setFont("Manrope-Bold");
        p.setTextSize(11);
        p.setColor(secondaryControlColor);
        drawAlignedText(p, "Dry", 0, dryTop + 14, 36, 20, Painter.ALIGN_Left);
        p.setFont("Open Sans");
        p.setTextSize(9);
        foreach (j, g in dryGains) {
            var name = j < editor.outputNames.len() ? editor.outputNames[j] : "";
            drawAlignedText(p, name + " " + gainText(faderToGain(g.value)), g.x, dryTop + 6, g.width, 14,
                            Painter.ALIGN_Left);
        }
        drawAlignedText(p, "Delay " + msText(dryDelay.value * kImpulseMaxDelay), dryDelay.x, dryTop + 6,
                        dryDelay.width, 14, Painter.ALIGN_Left);
        drawAlignedText(p, "Position level " + gainText(faderToGain(level.value)), level.x, dryTop + 6, level.width,
                        14, Painter.ALIGN_Left);
        var c = record();
        var available = c != null && c.isImpulseAvailable;
        p.setTextSize(11);
        p.setColor(available ? percussionColor : meterBarOverColor);
        drawAlignedText(p, available ? "Impulse available" : "No impulse recorded here", 340, 0, 200, 24,
                        Painter.ALIGN_Left);
    }
}

// One channel's editor with its copy and paste buttons and a grip that drags the channel's
// settings onto another channel's tab.
class CopyPasteDecorator extends Widget {
    editor = null;
    content = null;
    copyButton = null;
    pasteButton = null;
    dragging = false;
    dragMoved = false;

    constructor(owner, impulseEditor, channelIndex) {
        Widget.constructor.call(this, owner);
        editor = impulseEditor;
        content = ImpulseInputEditor(this, impulseEditor, channelIndex);
        var decorator = this;
        copyButton = ImpulseButton(this, "Copy", function() : (decorator) {
            decorator.copy();
        });
        pasteButton = ImpulseButton(this, "Paste", function() : (decorator) {
            decorator.paste();
        });
    }

    function channel() {
        return content.channel;
    }

    function resized() {
        copyButton.setGeometry(width - 194, 0, 50, 20);
        pasteButton.setGeometry(width - 140, 0, 50, 20);
        content.setGeometry(0, 26, width, height - 26);
    }

    function copy() {
        var node = content.settingsNode();
        if (node != null && hasRootSlot("setClipboardData"))
            setClipboardData(node);
    }

    function paste() {
        if (hasRootSlot("getClipboardData"))
            content.applySettingsNode(getClipboardData());
    }

    // The grip: the strip left of the buttons.
    function onGrip(px, py) {
        return py >= 0 && py < 20 && px >= 0 && px < 120;
    }

    function mouseDown(px, py, button) {
        if (button != 1 || !onGrip(px, py))
            return null;
        dragging = true;
        dragMoved = false;
        return true;
    }

    function mouseDrag(px, py) {
        if (!dragging)
            return null;
        if (!dragMoved) {
            dragMoved = true;
            var win = windowWidget();
            if (win != null)
                win.windowStartDrag(px, py, dragNode(), false);
        }
        return true;
    }

    // The node travels as text, as a drag between windows would carry it.
    function dragNode() {
        var node = content.settingsNode();
        if (node == null)
            return null;
        node.sourceChannel := channel();
        return hasRootSlot("stringToNode") ? stringToNode(nodeToString(node, false)) : node;
    }

    function mouseUp(px, py, button) {
        if (!dragging)
            return null;
        dragging = false;
        var win = windowWidget();
        if (dragMoved && win != null) {
            var at = mapTo(win, px, py);
            win.internalDragDrop(at[0] * win.zoom, at[1] * win.zoom, dragNode());
            win.windowStopDrag();
        }
        dragMoved = false;
        return true;
    }

    function cancelGesture() {
        dragging = false;
        dragMoved = false;
    }

    // A channel dropped on this one's editor (not on itself).
    function dropData(px, py, node) {
        if (typeof node == "table" && ("sourceChannel" in node) && node.sourceChannel == channel())
            return false;
        return content.applySettingsNode(node);
    }

    function paint(p) {
        fillRoundRect(p, 0, 0, 120, 20, 3, dragging ? separatorColor : lightBGColor);
        p.setFont("Open Sans");
        p.setTextSize(10);
        p.setColor(secondaryControlColor);
        drawAlignedText(p, ":: drag to a channel", 0, 0, 120, 20, Painter.ALIGN_Center);
    }
}
