// A single-line text field: caret, selection, clipboard, typed text through textInput and the
// keyboard focus through keyGrabber. Positions in the text are byte offsets that always sit on a
// character boundary, so a UTF-8 sequence is never split.

// Modifier bits of the window system: 1 Shift, 2 Option, 4 Control, 8 Command.
kModifierShift := 1;
kModifierOption := 2;
kModifierControl := 4;
kModifierCommand := 8;

function currentModifiers() {
    return hasRootSlot("os") && ::os != null ? ::os.getModifiers() : 0;
}

function getClipboardTextOrEmpty() {
    if (!hasRootSlot("os") || ::os == null)
        return "";
    var text = ::os.getClipboardText();
    return typeof text == "string" ? text : "";
}

function putClipboardText(text) {
    if (hasRootSlot("os") && ::os != null)
        ::os.setClipboardText(text);
}

// --- UTF-8 offsets ----------------------------------------------------------------------------

function isUtf8Continuation(text, i) {
    return (text[i] & 0xC0) == 0x80;
}

// The boundary after the character at i.
function utf8Next(text, i) {
    var n = text.len();
    if (i >= n)
        return n;
    ++i;
    while (i < n && isUtf8Continuation(text, i))
        ++i;
    return i;
}

// The boundary before i.
function utf8Prev(text, i) {
    if (i <= 0)
        return 0;
    --i;
    while (i > 0 && isUtf8Continuation(text, i))
        --i;
    return i;
}

function utf8Length(text) {
    var count = 0;
    for (var i = 0; i < text.len(); ++i)
        if (!isUtf8Continuation(text, i))
            ++count;
    return count;
}

// The first maxChars characters of the text.
function utf8Left(text, maxChars) {
    var i = 0;
    var count = 0;
    while (i < text.len() && count < maxChars) {
        i = utf8Next(text, i);
        ++count;
    }
    return text.slice(0, i);
}

function isSpaceChar(c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

function trimText(text) {
    var start = 0;
    var end = text.len();
    while (start < end && isSpaceChar(text[start]))
        ++start;
    while (end > start && isSpaceChar(text[end - 1]))
        --end;
    return text.slice(start, end);
}

// Word stops for Option + arrows: the start of the previous word, the end of the next one.
function previousWordStop(text, i) {
    while (i > 0 && isSpaceChar(text[i - 1]))
        --i;
    while (i > 0 && !isSpaceChar(text[i - 1]))
        i = utf8Prev(text, i);
    return i;
}

function nextWordStop(text, i) {
    var n = text.len();
    while (i < n && isSpaceChar(text[i]))
        ++i;
    while (i < n && !isSpaceChar(text[i]))
        i = utf8Next(text, i);
    return i;
}

// --- text measuring outside of paint ----------------------------------------------------------

// One painter over a tiny bitmap measures texts for layout and hit tests; without the drawing
// classes an estimate stands in.
textMeasurer := null;

function measureText(fontName, fontSize, text) {
    if (text == "")
        return 0.0;
    if (!hasRootSlot("Painter") || !hasRootSlot("Bitmap"))
        return text.len() * fontSize * 0.55;
    if (::textMeasurer == null) {
        var bitmap = Bitmap();
        bitmap.init(4, 4);
        var painter = Painter();
        painter.init(bitmap);
        ::textMeasurer = {bitmap = bitmap, painter = painter};
    }
    var p = ::textMeasurer.painter;
    p.setFont(fontName);
    p.setTextSize(fontSize);
    return p.textWidth(text);
}

// --- keyboard focus ---------------------------------------------------------------------------

// Puts a widget on top of keyGrabber (moving it there when it is already in the stack).
function pushKeyFocus(w) {
    var i = indexOf(::keyGrabber, w);
    if (i >= 0)
        ::keyGrabber.remove(i);
    ::keyGrabber.append(w);
}

function popKeyFocus(w) {
    var i = indexOf(::keyGrabber, w);
    if (i >= 0)
        ::keyGrabber.remove(i);
}

function hasKeyFocus(w) {
    return ::keyGrabber.len() > 0 && ::keyGrabber.top() == w;
}

class EditBox extends Widget {
    text = "";
    // Byte offsets: the caret and the other end of the selection.
    caret = 0;
    anchor = 0;
    // Characters, 0 for no limit.
    maxLength = 0;
    placeholder = "";
    focused = false;
    scrollX = 0.0;
    padding = 6.0;
    fontName = "Open Sans";
    fontSize = 13.0;
    textColor = 0xFFFFFFFF;
    placeholderColor = 0x80BBDAFF;
    fillColor = 0xFF010D21;
    frameColor = 0xFF25334D;
    focusFrameColor = 0xFFBBDAFF;
    selectionColor = 0xFF3869FF;
    caretColor = 0xFFF90047;
    radius = 3.0;
    // Callbacks: onReturn(text), onEscape(), onChange(text).
    onReturn = null;
    onEscape = null;
    onChange = null;
    // While focused, presses outside the box end the editing (through onFocusLost).
    grabMouseWhileFocused = false;
    onFocusLost = null;

    constructor(owner, ...) {
        Widget.constructor.call(this, owner);
        if (vargc > 0 && vargv[0] != null)
            setText(vargv[0]);
    }

    // --- text and selection ---

    function setText(newText) {
        var t = sanitize(newText == null ? "" : newText.tostring());
        if (maxLength > 0)
            t = utf8Left(t, maxLength);
        text = t;
        caret = text.len();
        anchor = caret;
        scrollX = 0.0;
        ensureCaretVisible();
        update();
    }

    function getText() {
        return text;
    }

    function setMaxLength(characters) {
        maxLength = characters;
        if (maxLength > 0 && utf8Length(text) > maxLength)
            setText(text);
    }

    function hasSelection() {
        return caret != anchor;
    }

    function selectionStart() {
        return min(caret, anchor);
    }

    function selectionEnd() {
        return max(caret, anchor);
    }

    function selectedText() {
        return text.slice(selectionStart(), selectionEnd());
    }

    function selectAll() {
        anchor = 0;
        caret = text.len();
        ensureCaretVisible();
        update();
    }

    function setSelection(from, to) {
        anchor = clamp(from, 0, text.len());
        caret = clamp(to, 0, text.len());
        ensureCaretVisible();
        update();
    }

    function moveCaret(position, extend) {
        caret = clamp(position, 0, text.len());
        if (!extend)
            anchor = caret;
        ensureCaretVisible();
        update();
    }

    // Line breaks become spaces, other control characters go.
    function sanitize(t) {
        var out = "";
        var start = 0;
        for (var i = 0; i < t.len(); ++i) {
            var c = t[i] & 0xFF;
            if (c < 32 || c == 127) {
                out += t.slice(start, i);
                if (c == '\n' || c == '\t')
                    out += " ";
                start = i + 1;
            }
        }
        return start == 0 ? t : out + t.slice(start);
    }

    function changed() {
        ensureCaretVisible();
        update();
        if (onChange != null)
            onChange(text);
    }

    function deleteSelection() {
        if (!hasSelection())
            return false;
        var from = selectionStart();
        text = text.slice(0, from) + text.slice(selectionEnd());
        caret = from;
        anchor = from;
        return true;
    }

    // Replaces the selection with the text, as much of it as the maximum length leaves room for.
    function insertText(newText) {
        var t = sanitize(newText);
        deleteSelection();
        if (maxLength > 0) {
            var room = maxLength - utf8Length(text);
            if (room <= 0)
                t = "";
            else
                t = utf8Left(t, room);
        }
        if (t == "") {
            changed();
            return;
        }
        text = text.slice(0, caret) + t + text.slice(caret);
        caret += t.len();
        anchor = caret;
        changed();
    }

    function backspace() {
        if (!deleteSelection() && caret > 0) {
            var from = utf8Prev(text, caret);
            text = text.slice(0, from) + text.slice(caret);
            caret = from;
            anchor = from;
        }
        changed();
    }

    function deleteForward() {
        if (!deleteSelection() && caret < text.len()) {
            var to = utf8Next(text, caret);
            text = text.slice(0, caret) + text.slice(to);
        }
        changed();
    }

    function copy() {
        if (hasSelection())
            putClipboardText(selectedText());
    }

    function cut() {
        if (!hasSelection())
            return;
        putClipboardText(selectedText());
        deleteSelection();
        changed();
    }

    function paste() {
        insertText(getClipboardTextOrEmpty());
    }

    // --- focus ---

    function focus() {
        if (!focused) {
            focused = true;
            if (grabMouseWhileFocused)
                ::mouseGrabber.append(this);
        }
        pushKeyFocus(this);
        update();
    }

    function unfocus() {
        if (!focused)
            return;
        focused = false;
        popKeyFocus(this);
        var i = indexOf(::mouseGrabber, this);
        if (i >= 0)
            ::mouseGrabber.remove(i);
        anchor = caret;
        update();
    }

    // A box that left its window (its view was replaced) gives the input back.
    function detached() {
        if (windowWidget() != null)
            return false;
        unfocus();
        return true;
    }

    // A state load replaces the views: editing in progress ends without a change.
    function cancelGesture() {
        if (!focused || !grabMouseWhileFocused)
            return;
        unfocus();
        if (onEscape != null)
            onEscape();
    }

    // --- keys ---

    function keyDown(key) {
        if (detached())
            return false;
        var mods = currentModifiers();
        var extend = (mods & kModifierShift) != 0;
        var command = (mods & (kModifierCommand | kModifierControl)) != 0;
        var word = (mods & kModifierOption) != 0;
        if (key == "left") {
            if (hasSelection() && !extend)
                moveCaret(selectionStart(), false);
            else
                moveCaret(word ? previousWordStop(text, caret) : utf8Prev(text, caret), extend);
            return true;
        }
        if (key == "right") {
            if (hasSelection() && !extend)
                moveCaret(selectionEnd(), false);
            else
                moveCaret(word ? nextWordStop(text, caret) : utf8Next(text, caret), extend);
            return true;
        }
        if (key == "home" || key == "up") {
            moveCaret(0, extend);
            return true;
        }
        if (key == "end" || key == "down") {
            moveCaret(text.len(), extend);
            return true;
        }
        if (key == "backspace") {
            backspace();
            return true;
        }
        if (key == "delete") {
            deleteForward();
            return true;
        }
        if (key == "return" || key == "enter") {
            if (onReturn != null)
                onReturn(text);
            return true;
        }
        if (key == "escape") {
            if (onEscape != null)
                onEscape();
            return true;
        }
        if (command) {
            if (key == "A") {
                selectAll();
                return true;
            }
            if (key == "C") {
                copy();
                return true;
            }
            if (key == "X") {
                cut();
                return true;
            }
            if (key == "V") {
                paste();
                return true;
            }
        }
        // Everything else comes back as typed text.
        return false;
    }

    function textInput(t) {
        if (detached())
            return false;
        // A Command shortcut that nobody took is no text.
        if ((currentModifiers() & kModifierCommand) != 0)
            return false;
        if (typeof t != "string" || sanitize(t) == "")
            return false;
        insertText(t);
        return true;
    }

    // --- mouse ---

    // The boundary nearest to x (units of this widget).
    function offsetAt(px) {
        var target = px - padding + scrollX;
        if (target <= 0)
            return 0;
        var previousWidth = 0.0;
        var i = 0;
        while (i < text.len()) {
            var next = utf8Next(text, i);
            var w = measureText(fontName, fontSize, text.slice(0, next));
            if (w >= target)
                return target - previousWidth < w - target ? i : next;
            previousWidth = w;
            i = next;
        }
        return text.len();
    }

    function mouseDown(px, py, button) {
        if (!contains(px, py) || windowWidget() == null) {
            // Only a grabbing box sees presses outside: they end the editing.
            focusLost();
            return true;
        }
        if (button != 1)
            return true;
        focus();
        moveCaret(offsetAt(px), (currentModifiers() & kModifierShift) != 0);
        return true;
    }

    function focusLost() {
        unfocus();
        if (onFocusLost != null)
            onFocusLost();
    }

    function mouseDrag(px, py) {
        if (focused)
            moveCaret(offsetAt(px), true);
        return true;
    }

    function mouseUp(px, py, button) {
        return true;
    }

    function doubleClick(px, py, button) {
        if (!contains(px, py))
            return null;
        focus();
        selectAll();
        return true;
    }

    // --- drawing ---

    function caretX() {
        return measureText(fontName, fontSize, text.slice(0, caret));
    }

    function ensureCaretVisible() {
        var visible = width - 2 * padding;
        if (visible <= 0)
            return;
        var cx = caretX();
        if (cx - scrollX > visible)
            scrollX = cx - visible;
        if (cx - scrollX < 0)
            scrollX = cx;
        var total = measureText(fontName, fontSize, text);
        if (total - scrollX < visible)
            scrollX = max(0.0, total - visible);
    }

    function resized() {
        ensureCaretVisible();
    }

    function paint(p) {
        fillRoundRect(p, 0, 0, width, height, radius, fillColor);
        strokeRoundRect(p, 0.5, 0.5, width - 1, height - 1, radius, 1.0, focused ? focusFrameColor : frameColor);
        p.save();
        p.clipRect(1, 1, width - 2, height - 2);
        p.setFont(fontName);
        p.setTextSize(fontSize);
        var origin = padding - scrollX;
        if (focused && hasSelection()) {
            var x0 = measureText(fontName, fontSize, text.slice(0, selectionStart()));
            var x1 = measureText(fontName, fontSize, text.slice(0, selectionEnd()));
            fillRect(p, origin + x0, 4, x1 - x0, height - 8, selectionColor);
        }
        if (text != "") {
            p.setColor(enabled ? textColor : colorAlpha(textColor, 0.5));
            drawAlignedText(p, text, origin, 0, max(width, measureText(fontName, fontSize, text) + 2 * padding), height,
                            Painter.ALIGN_Left);
        } else if (placeholder != "" && !focused) {
            p.setColor(placeholderColor);
            drawAlignedText(p, placeholder, padding, 0, width - 2 * padding, height, Painter.ALIGN_Left);
        }
        if (focused)
            fillRect(p, origin + caretX() - 0.5, 5, 1.5, height - 10, caretColor);
        p.restore();
    }
}
