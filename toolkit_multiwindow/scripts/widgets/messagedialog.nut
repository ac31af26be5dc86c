// Message dialogs: a text and a row of buttons, optionally with a "Remember my choice" box.
//
// Remembered answers live in the bool settings, two keys per question (rememberKey is the
// question's own key, e.g. "deletePresetQuestion"):
//   rememberKey + "Remembered"  true once an answer was given with the box ticked
//   rememberKey + "Answer"      the answer then given: true Yes, false No
// Escape (or a closing without a button) answers No and remembers nothing.

function dialogReadBool(key, fallback) {
    return hasRootSlot("getBoolSetting") ? getBoolSetting(key, fallback) : fallback;
}

function dialogWriteBool(key, value) {
    if (hasRootSlot("setBoolSetting"))
        setBoolSetting(key, value);
}

// The remembered answer of a question: null when none is stored, else true (Yes) or false (No).
function rememberedAnswer(rememberKey) {
    if (rememberKey == null || !dialogReadBool(rememberKey + "Remembered", false))
        return null;
    return dialogReadBool(rememberKey + "Answer", true);
}

function rememberAnswer(rememberKey, yes) {
    dialogWriteBool(rememberKey + "Remembered", true);
    dialogWriteBool(rememberKey + "Answer", yes);
}

// The question is asked again from now on.
function forgetAnswer(rememberKey) {
    dialogWriteBool(rememberKey + "Remembered", false);
}

class RememberChoiceCheckbox extends Widget {
    text = "Remember my choice";
    checked = false;
    fontName = "Open Sans";
    fontSize = 12.0;
    textColor = 0xFFBBDAFF;
    boxColor = 0xFF010D21;
    frameColor = 0xFF25334D;
    checkColor = 0xFFF90047;
    onChange = null;

    constructor(owner, ...) {
        Widget.constructor.call(this, owner);
        if (vargc > 0 && vargv[0] != null)
            text = vargv[0];
    }

    function setChecked(on) {
        if (checked == on)
            return;
        checked = on;
        update();
        if (onChange != null)
            onChange(checked);
    }

    function mouseDown(px, py, button) {
        return button == 1 ? true : null;
    }

    function mouseUp(px, py, button) {
        if (contains(px, py))
            setChecked(!checked);
        return true;
    }

    function paint(p) {
        var box = 14.0;
        var top = ::floor((height - box) / 2);
        fillRoundRect(p, 0, top, box, box, 2, boxColor);
        strokeRoundRect(p, 0.5, top + 0.5, box - 1, box - 1, 2, 1.0, hovered ? textColor : frameColor);
        if (checked)
            fillRoundRect(p, 3, top + 3, box - 6, box - 6, 1, checkColor);
        p.setFont(fontName);
        p.setTextSize(fontSize);
        p.setColor(textColor);
        drawAlignedText(p, text, box + 8, 0, width - box - 8, height, Painter.ALIGN_Left);
    }
}

class MessageDialog extends Dialog {
    message = null;
    rememberBox = null;
    // The answer given by a button (null until then).
    answer = null;

    constructor(title, text) {
        Dialog.constructor.call(this, title, 420, 160);
        message = MultiLineLabel(this, text == null ? "" : text);
        message.setGeometry(margin, titleHeight + 12, width - 2 * margin, 20);
    }

    function addRememberCheckbox() {
        if (rememberBox == null)
            rememberBox = RememberChoiceCheckbox(this);
        finishLayout();
        return rememberBox;
    }

    function rememberChecked() {
        return rememberBox != null && rememberBox.checked;
    }

    // Sizes the panel to its text (up to most of the window's height) and places the rows.
    function finishLayout() {
        var textHeight = message.preferredHeight();
        var win = dialogHostWindow();
        var maxText = (win != null ? win.height : 670) - 260;
        textHeight = clamp(textHeight, 20, maxText);
        message.setGeometry(margin, titleHeight + 12, width - 2 * margin, textHeight);
        var h = titleHeight + 12 + textHeight + 12;
        if (rememberBox != null) {
            rememberBox.setGeometry(margin, h, width - 2 * margin, 22);
            h += 30;
        }
        height = h + buttonHeight + margin;
        layoutButtons();
    }

    // A button that answers: it closes the dialog and then calls f.
    function addAnswerButton(text, f) {
        var self = this;
        var b = addButton(text, function() : (self, text, f) {
            self.answer = text;
            self.close();
            if (f != null)
                f();
        });
        finishLayout();
        return b;
    }
}

// A message with an OK button.
class InformationDialog {
    dialog = null;

    constructor(title, text, ...) {
        var onOk = vargc > 0 ? vargv[0] : null;
        dialog = MessageDialog(title, text);
        var ok = dialog.addAnswerButton("OK", onOk);
        dialog.defaultButton = ok;
        dialog.cancelButton = ok;
    }

    function show() {
        dialog.show();
        return dialog;
    }
}

// A question with Yes and No; with a rememberKey the "Remember my choice" box stores the answer
// (see the keys at the top of this file).
class YesNoDialog {
    dialog = null;
    rememberKey = null;
    onYes = null;
    onNo = null;

    constructor(title, text, key, yesCallback, noCallback) {
        rememberKey = key;
        onYes = yesCallback;
        onNo = noCallback;
        dialog = MessageDialog(title, text);
        var self = this;
        var yes = dialog.addAnswerButton("Yes", function() : (self) {
            self.answered(true);
        });
        var no = dialog.addAnswerButton("No", function() : (self) {
            self.answered(false);
        });
        if (rememberKey != null)
            dialog.addRememberCheckbox();
        dialog.defaultButton = yes;
        dialog.cancelButton = null;
        // Escape: No, not remembered.
        dialog.onClose = function() : (self) {
            if (self.dialog.answer == null && self.onNo != null)
                self.onNo();
        };
    }

    function answered(yes) {
        if (rememberKey != null && dialog.rememberChecked())
            rememberAnswer(rememberKey, yes);
        var f = yes ? onYes : onNo;
        if (f != null)
            f();
    }

    function show() {
        dialog.show();
        return dialog;
    }
}

// A message with OK. Returns the dialog.
function showMessage(title, text, ...) {
    return InformationDialog(title, text, vargc > 0 ? vargv[0] : null).show();
}

// Asks a question. With a remembered answer for rememberKey its callback runs at once and no
// dialog is shown (the result is then null); otherwise returns the dialog.
function showYesNoDialog(title, message, rememberKey, onYes, onNo) {
    var remembered = rememberedAnswer(rememberKey);
    if (remembered != null) {
        var f = remembered ? onYes : onNo;
        if (f != null)
            f();
        return null;
    }
    return YesNoDialog(title, message, rememberKey, onYes, onNo).show();
}
