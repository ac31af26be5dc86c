// The product's knobs. Dry/wet and reverb time move through the inter-instance link, which sets
// this instance too, so linked instances follow one gesture; other knobs edit their parameter.
// The source's centre and width share one control: the width as a ring around the centre's knob.

// "dryWet" and "reverbTime" go through the link: [editing, value] method names of interplugin_vm.
kLinkedParameters := {
    dryWet = ["setDryWetEditing", "setDryWetValue"],
    reverbTime = ["setReverbTailTimeEditing", "setReverbTailTimeValue"]
};
// Positions between left and right ("L 20%", "C", "R 20%").
kPanParameters := ["sourceCenter", "dryBalance"];
// Gains shown and typed in dB.
kGainParameters := ["lowShelf", "highShelf"];

kKnobFaceColor := 0xFF20364E;

function hasInterPluginLink() {
    return hasRootSlot("interplugin_vm") && ::interplugin_vm != null;
}

class TarrowKnob extends ParamKnob {
    link = null;
    pan = false;
    gain = false;
    // Set on the knobs of a DualTarrowKnob: it repaints as a whole.
    redrawOwner = null;
    // Only the ring, no face (the outer knob of a DualTarrowKnob).
    ringOnly = false;
    // The knob whose value the ring's arc is spread around (null: an ordinary arc).
    spreadAround = null;
    // Hits inside the circle only, so that the ring around it stays reachable.
    roundHit = false;

    constructor(owner, parameterToEdit) {
        ParamKnob.constructor.call(this, owner, parameterToEdit);
        showText = false;
        var id = parameter.id();
        if (id in kLinkedParameters && hasInterPluginLink())
            link = kLinkedParameters[id];
        pan = indexOf(kPanParameters, id) >= 0;
        gain = indexOf(kGainParameters, id) >= 0;
        bipolar = pan || gain;
    }

    function beginGesture() {
        if (link != null)
            ::interplugin_vm[link[0]].call(::interplugin_vm, true);
        else
            parameter.beginEdit();
    }

    function endGesture() {
        if (link != null)
            ::interplugin_vm[link[0]].call(::interplugin_vm, false);
        else
            parameter.endEdit();
    }

    function valueChanged(v) {
        if (link != null)
            ::interplugin_vm[link[1]].call(::interplugin_vm, v);
        else
            parameter.setValue(v);
    }

    function update() {
        if (redrawOwner != null)
            redrawOwner.update();
        else
            Widget.update.call(this);
    }

    function contains(px, py) {
        if (!roundHit)
            return Widget.contains.call(this, px, py);
        var centre = arcCentre();
        var dx = px - centre[0];
        var dy = py - centre[1];
        var r = min(width, height) / 2.0;
        return dx * dx + dy * dy <= r * r;
    }

    function gainDisplayText() {
        var db = GAIN_toDisplayValue(value, parameter);
        return (db > 0 ? "+" : "") + db + " dB";
    }

    function displayText() {
        return gain ? gainDisplayText() : parameter.displayText();
    }

    function editText() {
        if (gain)
            return GAIN_fromValueToEdit(value, parameter) + " dB";
        if (pan)
            return parameter.displayText();
        return ParamKnob.editText.call(this);
    }

    // The ring's arc: from centre - width / 2 to centre + width / 2 of the scale.
    function strokeValueArc(p, cx, cy, r, c) {
        if (spreadAround == null)
            return ParamKnob.strokeValueArc.call(this, p, cx, cy, r, c);
        var from = clamp01(spreadAround.value - value / 2.0);
        var to = clamp01(spreadAround.value + value / 2.0);
        if (to > from)
            strokeArc(p, cx, cy, r, valueAngle(from), sweepAngle * (to - from), c);
    }

    function paint(p) {
        var centre = arcCentre();
        var cx = centre[0];
        var cy = centre[1];
        var r = arcRadius();
        p.setAntiAlias(true);
        if (!ringOnly) {
            var face = r - strokeWidth - 3;
            if (face > 2) {
                p.resetPath();
                p.circle(cx, cy, face);
                p.setColor(hovered || dragging ? brightness(kKnobFaceColor, 1.25) : kKnobFaceColor);
                p.fill();
                var angle = degreeToRad(valueAngle(value));
                p.setStyle(Painter.STYLE_Stroke);
                p.setStrokeWidth(2.5);
                p.setStrokeCap(Painter.CAP_Round);
                p.resetPath();
                p.moveTo(cx + ::cos(angle) * face * 0.35, cy + ::sin(angle) * face * 0.35);
                p.lineTo(cx + ::cos(angle) * (face - 3), cy + ::sin(angle) * (face - 3));
                p.setColor(pointerColor);
                p.stroke();
                p.resetPath();
            }
        }
        p.setStyle(Painter.STYLE_Stroke);
        p.setStrokeWidth(strokeWidth);
        p.setStrokeCap(Painter.CAP_Round);
        strokeArc(p, cx, cy, r, startAngle, sweepAngle, trackColor);
        strokeValueArc(p, cx, cy, r, arcColor());
        p.setStyle(Painter.STYLE_Fill);
    }
}

// Source centre and source width as one control: the centre's knob inside, the width's ring
// around it. The ring's arc spans the source's width around its centre.
class DualTarrowKnob extends Widget {
    inner = null;
    outer = null;
    // Share of the control's size that the inner knob takes.
    innerShare = 0.62;

    constructor(owner, centreParameter, widthParameter) {
        Widget.constructor.call(this, owner);
        outer = TarrowKnob(this, widthParameter);
        inner = TarrowKnob(this, centreParameter);
        outer.ringOnly = true;
        outer.spreadAround = inner;
        outer.redrawOwner = this;
        inner.redrawOwner = this;
        inner.roundHit = true;
    }

    function resized() {
        var size = min(width, height);
        outer.setGeometry((width - size) / 2.0, 0, size, size);
        var innerSize = size * innerShare;
        inner.setGeometry((width - innerSize) / 2.0, (size - innerSize) / 2.0, innerSize, innerSize);
    }

    function knobs() {
        return [inner, outer];
    }

    function setLabelsChanged(f) {
        inner.setLabelsChanged(f);
        outer.setLabelsChanged(f);
    }

    function setColors(valueColor, scaleColor) {
        foreach (k in knobs()) {
            k.color = valueColor;
            k.trackColor = scaleColor;
        }
    }

    // The knob being dragged or under the pointer, or null.
    function focusKnob() {
        foreach (k in knobs())
            if (k.dragging)
                return k;
        foreach (k in knobs())
            if (k.hovered)
                return k;
        return null;
    }

    function titleText() {
        var k = focusKnob();
        return k != null ? k.title : "Source";
    }

    function valueText() {
        var k = focusKnob();
        return k != null ? k.displayText() : inner.displayText() + " / " + outer.displayText();
    }

    function active() {
        return inner.dragging || outer.dragging;
    }
}
