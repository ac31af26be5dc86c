// A text field of several lines: the EditBox's editing with line breaks, Up/Down between lines
// and vertical scrolling. Lines are the text's own lines (no wrapping), positions are byte offsets
// on character boundaries of the whole text.

class MultiLineEditBox extends EditBox {
    scrollY = 0.0;
    lineSpacing = 1.45;
    // Command + Return (or Enter on the keypad) calls onCommit(text); Return makes a new line.
    onCommit = null;

    constructor(owner, ...) {
        EditBox.constructor.call(this, owner, vargc > 0 ? vargv[0] : "");
        padding = 6.0;
    }

    function lineHeight() {
        return fontSize * lineSpacing;
    }

    // Tabs become spaces, "\r\n" and "\r" become "\n", other control characters go.
    function sanitize(t) {
        var out = "";
        var start = 0;
        for (var i = 0; i < t.len(); ++i) {
            var c = t[i] & 0xFF;
            if (c < 32 && c != '\n' || c == 127) {
                out += t.slice(start, i);
                if (c == '\t')
                    out += " ";
                else if (c == '\r' && !(i + 1 < t.len() && t[i + 1] == '\n'))
                    out += "\n";
                start = i + 1;
            }
        }
        return start == 0 ? t : out + t.slice(start);
    }

    // The start offsets of the lines.
    function lineStarts() {
        var starts = [0];
        for (var i = 0; i < text.len(); ++i)
            if (text[i] == '\n')
                starts.append(i + 1);
        return starts;
    }

    // [line index, offset of the line's start] of a position.
    function lineOf(position) {
        var starts = lineStarts();
        var line = 0;
        for (var i = 1; i < starts.len(); ++i)
            if (starts[i] <= position)
                line = i;
        return [line, starts[line]];
    }

    function lineEnd(start) {
        var i = start;
        while (i < text.len() && text[i] != '\n')
            ++i;
        return i;
    }

    // The boundary of a line nearest to x (units of the text, without padding).
    function offsetInLine(start, targetX) {
        var end = lineEnd(start);
        if (targetX <= 0)
            return start;
        var previousWidth = 0.0;
        var i = start;
        while (i < end) {
            var next = utf8Next(text, i);
            var w = measureText(fontName, fontSize, text.slice(start, next));
            if (w >= targetX)
                return targetX - previousWidth < w - targetX ? i : next;
            previousWidth = w;
            i = next;
        }
        return end;
    }

    function offsetAtPoint(px, py) {
        var starts = lineStarts();
        var line = clamp(::floor((py - padding + scrollY) / lineHeight()).tointeger(), 0, starts.len() - 1);
        return offsetInLine(starts[line], px - padding + scrollX);
    }

    function verticalMove(delta, extend) {
        var here = lineOf(caret);
        var starts = lineStarts();
        var target = here[0] + delta;
        if (target < 0) {
            moveCaret(0, extend);
            return;
        }
        if (target >= starts.len()) {
            moveCaret(text.len(), extend);
            return;
        }
        var x = measureText(fontName, fontSize, text.slice(here[1], caret));
        moveCaret(offsetInLine(starts[target], x), extend);
    }

    function keyDown(key) {
        if (detached())
            return false;
        var mods = currentModifiers();
        var extend = (mods & kModifierShift) != 0;
        var command = (mods & (kModifierCommand | kModifierControl)) != 0;
        if (key == "up" || key == "down") {
            verticalMove(key == "up" ? -1 : 1, extend);
            return true;
        }
        if (key == "home" || key == "end") {
            var start = lineOf(caret)[1];
            moveCaret(key == "home" ? start : lineEnd(start), extend);
            return true;
        }
        if (key == "return" || key == "enter") {
            if (command || key == "enter") {
                if (onCommit != null)
                    onCommit(text);
                else if (onReturn != null)
                    onReturn(text);
            } else {
                insertText("\n");
            }
            return true;
        }
        return EditBox.keyDown.call(this, key);
    }

    function mouseDown(px, py, button) {
        if (!contains(px, py) || windowWidget() == null) {
            focusLost();
            return true;
        }
        if (button != 1)
            return true;
        focus();
        moveCaret(offsetAtPoint(px, py), (currentModifiers() & kModifierShift) != 0);
        return true;
    }

    function mouseDrag(px, py) {
        if (focused)
            moveCaret(offsetAtPoint(px, py), true);
        return true;
    }

    function mouseWheel(px, py, dx, dy) {
        var total = lineStarts().len() * lineHeight() + 2 * padding;
        var limit = max(0.0, total - height);
        var next = clamp(scrollY - dy * lineHeight(), 0.0, limit);
        if (next == scrollY)
            return null;
        scrollY = next;
        update();
        return true;
    }

    function resized() {
        scrollY = 0.0;
        ensureCaretVisible();
    }

    function ensureCaretVisible() {
        var h = lineHeight();
        var here = lineOf(caret);
        var top = here[0] * h;
        if (top - scrollY < 0)
            scrollY = top;
        if (top + h - scrollY > height - 2 * padding)
            scrollY = top + h - (height - 2 * padding);
        if (scrollY < 0)
            scrollY = 0.0;
        var visible = width - 2 * padding;
        var cx = measureText(fontName, fontSize, text.slice(here[1], caret));
        if (visible > 0) {
            if (cx - scrollX > visible)
                scrollX = cx - visible;
            if (cx - scrollX < 0)
                scrollX = cx;
        }
    }

    function paint(p) {
        fillRoundRect(p, 0, 0, width, height, radius, fillColor);
        strokeRoundRect(p, 0.5, 0.5, width - 1, height - 1, radius, 1.0, focused ? focusFrameColor : frameColor);
        p.save();
        p.clipRect(1, 1, width - 2, height - 2);
        p.setFont(fontName);
        p.setTextSize(fontSize);
        var h = lineHeight();
        var ox = padding - scrollX;
        var oy = padding - scrollY;
        var starts = lineStarts();
        var from = selectionStart();
        var to = selectionEnd();
        foreach (i, start in starts) {
            var top = oy + i * h;
            if (top + h < 0 || top > height)
                continue;
            var end = lineEnd(start);
            if (focused && from != to && from <= end && to >= start) {
                var a = max(from, start);
                var b = min(to, end);
                var x0 = measureText(fontName, fontSize, text.slice(start, a));
                var x1 = measureText(fontName, fontSize, text.slice(start, b));
                // A selected line break shows as a little room after the line.
                if (to > end)
                    x1 += 4;
                fillRect(p, ox + x0, top, x1 - x0, h, selectionColor);
            }
            var line = text.slice(start, end);
            if (line != "") {
                p.setColor(enabled ? textColor : colorAlpha(textColor, 0.5));
                drawAlignedText(p, line, ox, top, max(width, measureText(fontName, fontSize, line) + 2 * padding), h,
                                Painter.ALIGN_Left);
            }
        }
        if (focused) {
            var here = lineOf(caret);
            var cx = measureText(fontName, fontSize, text.slice(here[1], caret));
            fillRect(p, ox + cx - 0.5, oy + here[0] * h + 2, 1.5, h - 4, caretColor);
        }
        p.restore();
    }
}

// A multi-line label that becomes a multi-line edit box on a double click; Escape cancels,
// a press outside or Command + Return keeps the text (onChange(text) after a change).
class MultiLineEditLabel extends MultiLineLabel {
    editor = null;
    onChange = null;
    editable = true;

    constructor(owner, ...) {
        MultiLineLabel.constructor.call(this, owner, vargc > 0 ? vargv[0] : "");
    }

    function doubleClick(px, py, button) {
        if (!editable || editor != null)
            return null;
        startEditing();
        return true;
    }

    function isEditing() {
        return editor != null;
    }

    function startEditing() {
        var self = this;
        editor = MultiLineEditBox(this, text);
        editor.fontName = fontName;
        editor.fontSize = fontSize;
        editor.setGeometry(0, 0, width, height);
        editor.grabMouseWhileFocused = true;
        editor.onCommit = function(t) : (self) {
            self.finishEditing(true);
        };
        editor.onEscape = function() : (self) {
            self.finishEditing(false);
        };
        editor.onFocusLost = function() : (self) {
            self.finishEditing(true);
        };
        editor.focus();
        editor.selectAll();
    }

    function finishEditing(keep) {
        if (editor == null)
            return;
        var e = editor;
        editor = null;
        e.onFocusLost = null;
        e.unfocus();
        removeChild(e);
        if (keep && e.text != text) {
            setText(e.text);
            if (onChange != null)
                onChange(text);
        }
        update();
    }

    function paint(p) {
        if (editor == null)
            MultiLineLabel.paint.call(this, p);
    }
}
