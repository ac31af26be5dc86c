// A label that turns into an edit box on a double click. Return or a press outside keeps the
// typed text, Escape goes back to the old one; onChange(text) follows a kept change.

class EditLabel extends Label {
    editor = null;
    editable = true;
    maxLength = 0;
    onChange = null;

    constructor(owner, ...) {
        Label.constructor.call(this, owner, vargc > 0 ? vargv[0] : "");
    }

    // The text the edit box starts with, and what becomes of the typed text.
    function editText() {
        return text;
    }

    function commitText(typed) {
        var t = trimText(typed);
        if (t == text)
            return;
        setText(t);
        if (onChange != null)
            onChange(text);
    }

    function isEditing() {
        return editor != null;
    }

    function doubleClick(px, py, button) {
        if (!editable || editor != null || button != 1)
            return null;
        startEditing();
        return true;
    }

    function startEditing() {
        if (editor != null)
            return;
        var self = this;
        editor = EditBox(this);
        editor.maxLength = maxLength;
        editor.fontName = fontName;
        editor.fontSize = fontSize;
        editor.padding = 3.0;
        editor.setGeometry(0, 0, width, height);
        editor.setText(editText());
        editor.grabMouseWhileFocused = true;
        editor.onReturn = function(t) : (self) {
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
        if (keep)
            commitText(e.text);
        update();
    }

    function paint(p) {
        if (editor == null)
            Label.paint.call(this, p);
    }
}
