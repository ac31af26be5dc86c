// A knob over a plug-in parameter: one edit gesture per drag, redrawn when the plug-in reports a
// change, name and value shown while dragging, and a typed value (right click, or Return while the
// pointer is over it) read as the parameter's format writes it.

function isDigitChar(c) {
    return c >= '0' && c <= '9';
}

function isBlankChar(c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// The text without blanks at either end.
function trimTypedText(text) {
    var start = 0;
    var end = text.len();
    while (start < end && isBlankChar(text[start]))
        ++start;
    while (end > start && isBlankChar(text[end - 1]))
        --end;
    return text.slice(start, end);
}

// A number's text without trailing zeros after its point (and without a bare point).
function withoutTrailingZeros(numberText) {
    if (numberText.find(".") == null)
        return numberText;
    var end = numberText.len();
    while (end > 0 && numberText[end - 1] == '0')
        --end;
    if (end > 0 && numberText[end - 1] == '.')
        --end;
    return numberText.slice(0, end);
}

// The number at the start of a typed text: blanks skipped, a sign, digits with "." or "," (users
// type decimal commas) and an exponent. Returns {value, text, rest} (the number as the formats
// read it and what follows it), or null when the text does not start with a number.
function scanTypedNumber(text) {
    var n = text.len();
    var i = 0;
    while (i < n && isBlankChar(text[i]))
        ++i;
    var clean = "";
    var negative = false;
    if (i < n && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        clean = negative ? "-" : "";
        ++i;
    }
    var digits = 0;
    var number = 0.0;
    while (i < n && isDigitChar(text[i])) {
        number = number * 10.0 + (text[i] - '0');
        clean += text[i].tochar();
        ++digits;
        ++i;
    }
    if (i < n && (text[i] == '.' || text[i] == ',')) {
        var j = i + 1;
        var scale = 0.1;
        var fraction = "";
        while (j < n && isDigitChar(text[j])) {
            number += (text[j] - '0') * scale;
            scale *= 0.1;
            fraction += text[j].tochar();
            ++digits;
            ++j;
        }
        if (digits > 0) {
            clean += "." + fraction;
            i = j;
        }
    }
    if (digits == 0)
        return null;
    if (i < n && (text[i] == 'e' || text[i] == 'E')) {
        var j = i + 1;
        var exponentNegative = false;
        if (j < n && (text[j] == '+' || text[j] == '-')) {
            exponentNegative = text[j] == '-';
            ++j;
        }
        if (j < n && isDigitChar(text[j])) {
            var exponent = 0;
            while (j < n && isDigitChar(text[j])) {
                // Far beyond any float: the rest of the digits change nothing.
                if (exponent < 1000)
                    exponent = exponent * 10 + (text[j] - '0');
                ++j;
            }
            number *= ::pow(10.0, exponentNegative ? -exponent : exponent);
            clean += (exponentNegative ? "e-" : "e") + exponent;
            i = j;
        }
    }
    return {value = negative ? -number : number, text = clean, rest = text.slice(i)};
}

class ParamKnob extends BaseKnob {
    parameter = null;
    title = "";
    // Name or value under the knob; off where labels beside the knob show them.
    showText = true;
    // Called when what the knob shows changed (linked labels).
    labelsChanged = null;

    constructor(owner, parameterToEdit) {
        BaseKnob.constructor.call(this, owner);
        parameter = parameterToEdit;
        parameterIndex = parameter.index;
        title = parameter.name();
        defaultValue = parameter.defaultValue();
        value = clamp01(parameter.value());
        observe(parameter.word(), function() {
            showValue(parameter.value());
        });
    }

    function beginGesture() {
        parameter.beginEdit();
    }
    function endGesture() {
        parameter.endEdit();
    }
    function valueChanged(v) {
        parameter.setValue(v);
    }

    function setLabelsChanged(f) {
        labelsChanged = f;
    }

    function stateChanged() {
        if (labelsChanged != null)
            labelsChanged();
    }

    // What linked labels show.
    function titleText() {
        return title;
    }
    function valueText() {
        return displayText();
    }
    function active() {
        return dragging;
    }

    function displayText() {
        return parameter.displayText();
    }

    // The value as the user edits it: the format's edit text with its unit.
    function editText() {
        var f = parameter.format();
        if (f == null)
            return ::format("%.3f", value);
        return withoutTrailingZeros(f.toEditString(value)) + f.displaySuffix();
    }

    // The normalised value a typed text stands for, or null when it holds no value. The format's
    // native reader takes it, the one the render host reads its command line with: the number in
    // the format's unit (milliseconds for a value in seconds), "-inf" for the bottom, positions and
    // names as the format shows them; beyond the range it clamps.
    function typedTextToValue(text) {
        if (typeof text != "string")
            return null;
        var f = parameter.format();
        if (f == null) {
            var scanned = scanTypedNumber(text);
            return scanned != null ? clamp01(scanned.value) : null;
        }
        var v = f.readTypedValue(text);
        return v < 0 ? null : v;
    }

    // Sets a typed value as one edit; false (and nothing changed) when the text holds no number.
    function setTypedValue(text) {
        var v = typedTextToValue(text);
        if (v == null)
            return false;
        editValue(v);
        return true;
    }

    // Asks for a value when the editor has the input dialog.
    function openTypedValueDialog() {
        if (!hasRootSlot("showInputDialog"))
            return false;
        var knob = this;
        ::showInputDialog(title, "Value", editText(), function(text) : (knob) {
            knob.setTypedValue(text);
        });
        return true;
    }

    function mouseDown(px, py, button) {
        if (button == 2)
            return openTypedValueDialog() ? true : null;
        return BaseKnob.mouseDown.call(this, px, py, button);
    }

    // While the pointer is over the knob it takes the keyboard for Return; other keys go on to
    // whoever had the keyboard before.
    function mouseEnter() {
        if (indexOf(::keyGrabber, this) < 0)
            ::keyGrabber.append(this);
        BaseKnob.mouseEnter.call(this);
    }

    function mouseExit() {
        var i = indexOf(::keyGrabber, this);
        if (i >= 0)
            ::keyGrabber.remove(i);
        BaseKnob.mouseExit.call(this);
    }

    function previousKeyGrabber() {
        var i = indexOf(::keyGrabber, this);
        return i > 0 ? ::keyGrabber[i - 1] : null;
    }

    function keyDown(key) {
        if (key == "return" && hovered && !dragging && openTypedValueDialog())
            return true;
        var previous = previousKeyGrabber();
        return previous != null ? previous.keyDown(key) : false;
    }

    function keyUp(key) {
        var previous = previousKeyGrabber();
        return previous != null ? previous.keyUp(key) : false;
    }

    function textInput(text) {
        var previous = previousKeyGrabber();
        return previous != null ? previous.textInput(text) : false;
    }

    function paint(p) {
        BaseKnob.paint.call(this, p);
        if (!showText)
            return;
        var size = min(width, height);
        p.setFont("Open Sans");
        p.setTextSize(11);
        p.setColor(0xFFBBDAFF);
        drawAlignedText(p, dragging || hovered ? displayText() : title, -20, size, width + 40, 20,
                        Painter.ALIGN_Center);
    }
}
