// The controls below the stage: one cell per main parameter (the source's centre and width share
// one), each with its title above the knob and its value below.

// Parameter ids per cell, left to right.
kControlCells := [["dryWet"], ["reverbTime"], ["width"], ["sourceCenter", "sourceWidth"], ["dryBalance"],
                  ["lowShelf"], ["highShelf"]];
// Cell layout, in units: title row, knob below it (at most kControlKnobSize), value row under it,
// the three centred in the cell's height.
kControlTextHeight := 18;
kControlGap := 8;
kControlKnobSize := 104;
kControlCellRadius := 8;

// The shelves' gain range in dB, for a parameter without a readable format: their format spans
// 10^-0.45 to 10^0.45 of linear gain.
kShelfRangeDb := 9.0;

// [lowest, highest] dB of a gain parameter: the ends of its format, which maps decibels linearly
// onto the value.
function gainRangeDb(parameter) {
    if (parameter != null) {
        var f = parameter.format();
        if (f != null) {
            var lo = f.mapValue(0.0);
            var hi = f.mapValue(1.0);
            if (lo > 0 && hi > lo)
                return [toDb(lo), toDb(hi)];
        }
    }
    return [-kShelfRangeDb, kShelfRangeDb];
}

// Halves away from zero, as the formats round their texts.
function roundToDecimals(x, decimals) {
    var scale = ::pow(10.0, decimals);
    var r = ::floor(fabsOf(x) * scale + 0.5) / scale;
    return x < 0 && r > 0 ? -r : r;
}

// Gain as the value shown: whole dB. The optional argument is the Parameter (the shelves' range
// without it).
function GAIN_toDisplayValue(value, ...) {
    var range = gainRangeDb(vargc > 0 ? vargv[0] : null);
    return roundToDecimals(mapLinear(clamp01(value), range[0], range[1]), 0).tointeger();
}

// Gain as the value to edit: dB to two decimals.
function GAIN_fromValueToEdit(value, ...) {
    var range = gainRangeDb(vargc > 0 ? vargv[0] : null);
    return roundToDecimals(mapLinear(clamp01(value), range[0], range[1]), 2);
}

// An edited gain in dB back to the parameter's value, clamped to its range.
function GAIN_fromEditToValue(db, ...) {
    var range = gainRangeDb(vargc > 0 ? vargv[0] : null);
    return clamp01(unmapLinear(db, range[0], range[1]));
}

// The controls row's look of a knob (or of both knobs of a dual control).
function prepareKnob(knob) {
    if (knob instanceof DualTarrowKnob) {
        knob.setColors(primaryControlColor, separatorColor);
        return knob;
    }
    knob.color = primaryControlColor;
    knob.trackColor = separatorColor;
    knob.pointerColor = brightBGColor;
    return knob;
}

// The controls row's look of a title or value line.
function prepareLabel(label) {
    label.fontName = "Manrope-SemiBold";
    label.fontSize = 11.0;
    label.textColor = secondaryControlColor;
    label.align = hasRootSlot("Painter") ? Painter.ALIGN_Center : 0;
    return label;
}

// The labels follow the knob: its name above, its value below, the value in the control colour
// while the knob is dragged (for a dual knob: the dragged one's name and value).
function linkKnob(knob, titleLabel, valueLabel) {
    var state = {active = false};
    var refresh = function() : (knob, titleLabel, valueLabel, state) {
        titleLabel.setText(knob.titleText());
        valueLabel.setText(knob.valueText());
        var nowActive = knob.active();
        var color = nowActive ? primaryControlColor : secondaryControlColor;
        if (valueLabel.textColor != color)
            valueLabel.setTextColor(color);
        if (nowActive != state.active) {
            state.active = nowActive;
            if (knob.parentWidget != null)
                knob.parentWidget.update();
        }
    };
    knob.setLabelsChanged(refresh);
    refresh();
    return knob;
}

// One cell of the row: a rounded ground that lights its edge while its control is dragged.
class ControlBackground extends Widget {
    control = null;
    titleLabel = null;
    valueLabel = null;

    constructor(owner) {
        Widget.constructor.call(this, owner);
        titleLabel = prepareLabel(Label(this));
        valueLabel = prepareLabel(Label(this));
    }

    function setControl(c) {
        control = c;
        prepareKnob(control);
        linkKnob(control, titleLabel, valueLabel);
        resized();
    }

    function knobSize() {
        var room = height - 2 * (kControlTextHeight + 2 * kControlGap);
        return max(0, min(min(width - 2 * kControlGap, room), kControlKnobSize));
    }

    function resized() {
        var size = knobSize();
        var top = max(0, (height - size - 2 * (kControlTextHeight + kControlGap)) / 2.0);
        titleLabel.setGeometry(0, top, width, kControlTextHeight);
        var knobTop = top + kControlTextHeight + kControlGap;
        if (control != null)
            control.setGeometry((width - size) / 2.0, knobTop, size, size);
        valueLabel.setGeometry(0, knobTop + size + kControlGap, width, kControlTextHeight);
    }

    function paint(p) {
        fillRoundRect(p, 0, 0, width, height, kControlCellRadius, lightBGColor);
        if (control != null && control.active())
            strokeRoundRect(p, 0.5, 0.5, width - 1, height - 1, kControlCellRadius, 1.0, primaryControlColorShadeMid);
    }
}

class ControlsContainer extends Widget {
    // Every knob of the row, in order (a dual control adds its inner, then its outer knob).
    knobs = null;
    cells = null;
    dual = null;

    constructor(owner) {
        Widget.constructor.call(this, owner);
        knobs = [];
        cells = [];
        if (!hasRootSlot("params"))
            return;
        foreach (ids in kControlCells) {
            var present = true;
            foreach (id in ids)
                if (!(id in ::params))
                    present = false;
            if (!present)
                continue;
            var cell = ControlBackground(this);
            if (ids.len() == 2) {
                dual = DualTarrowKnob(cell, ::params[ids[0]], ::params[ids[1]]);
                cell.setControl(dual);
                knobs.extend(dual.knobs());
            } else {
                var knob = TarrowKnob(cell, ::params[ids[0]]);
                cell.setControl(knob);
                knobs.append(knob);
            }
            cells.append(cell);
        }
    }

    // The knob of a parameter id, or null.
    function knobOf(id) {
        foreach (k in knobs)
            if (k.parameter.id() == id)
                return k;
        return null;
    }

    function resized() {
        var n = cells.len();
        if (n == 0)
            return;
        var cellWidth = (width - spacing * (n - 1)) / n;
        foreach (i, cell in cells)
            cell.setGeometry(i * (cellWidth + spacing), 0, cellWidth, height);
    }
}
