// Dialogs that ask for a text: one line (InputDialog) or several (MultiLineInputDialog). OK hands
// the trimmed text to onOk; an optional validator(text) -> bool keeps OK (and Return) disabled
// while the text does not pass.

class InputDialog extends Dialog {
    label = null;
    editBox = null;
    okButton = null;
    onOk = null;
    onCancel = null;
    validator = null;

    constructor(title, labelText, initialText, okCallback, ...) {
        Dialog.constructor.call(this, title, 420, 190);
        onOk = okCallback;
        validator = vargc > 0 ? vargv[0] : null;
        label = Label(this, labelText == null ? "" : labelText);
        label.textColor = 0xFFBBDAFF;
        label.setGeometry(margin, titleHeight + 10, width - 2 * margin, 20);
        editBox = EditBox(this, initialText);
        editBox.setGeometry(margin, titleHeight + 36, width - 2 * margin, 30);
        var self = this;
        editBox.onReturn = function(text) : (self) {
            self.accept();
        };
        editBox.onEscape = function() : (self) {
            self.reject();
        };
        editBox.onChange = function(text) : (self) {
            self.validate();
        };
        okButton = addButton("OK", function() : (self) {
            self.ok();
        });
        cancelButton = addButton("Cancel", function() : (self) {
            self.cancel();
        });
        defaultButton = okButton;
        validate();
    }

    function text() {
        return trimText(editBox.text);
    }

    function isValid() {
        return validator == null || validator(text()) == true;
    }

    function validate() {
        var valid = isValid();
        if (okButton.enabled != valid) {
            okButton.enabled = valid;
            // A disabled button keeps its colours: its text fades instead.
            okButton.textColor = (okButton.textColor & 0xFFFFFF) | (valid ? 0xFF000000 : 0x66000000);
            okButton.update();
        }
    }

    function ok() {
        if (!isValid())
            return;
        var result = text();
        close();
        if (onOk != null)
            onOk(result);
    }

    function cancel() {
        close();
        if (onCancel != null)
            onCancel();
    }

    function shownNow() {
        editBox.focus();
        editBox.selectAll();
    }
}

class MultiLineInputDialog extends Dialog {
    label = null;
    editBox = null;
    okButton = null;
    onOk = null;
    onCancel = null;

    constructor(title, labelText, initialText, okCallback) {
        Dialog.constructor.call(this, title, 480, 320);
        onOk = okCallback;
        label = Label(this, labelText == null ? "" : labelText);
        label.textColor = 0xFFBBDAFF;
        label.setGeometry(margin, titleHeight + 10, width - 2 * margin, 20);
        editBox = MultiLineEditBox(this, initialText);
        editBox.setGeometry(margin, titleHeight + 36, width - 2 * margin,
                            height - titleHeight - 36 - 2 * margin - buttonHeight);
        var self = this;
        editBox.onEscape = function() : (self) {
            self.reject();
        };
        editBox.onCommit = function(text) : (self) {
            self.accept();
        };
        okButton = addButton("OK", function() : (self) {
            self.ok();
        });
        cancelButton = addButton("Cancel", function() : (self) {
            self.cancel();
        });
        // Return makes a new line here; Command + Return is OK.
        defaultButton = okButton;
    }

    function ok() {
        var result = trimText(editBox.text);
        close();
        if (onOk != null)
            onOk(result);
    }

    function cancel() {
        close();
        if (onCancel != null)
            onCancel();
    }

    function shownNow() {
        editBox.focus();
        editBox.moveCaret(editBox.text.len(), false);
    }
}

// Asks for one line of text; onOk(text) gets it trimmed. A fifth argument is a validator
// (for a file name: isValidFileName). Returns the dialog.
function showInputDialog(title, label, initialText, onOk, ...) {
    var dialog = InputDialog(title, label, initialText, onOk, vargc > 0 ? vargv[0] : null);
    return dialog.show();
}

function showMultiLineInputDialog(title, label, initialText, onOk) {
    return MultiLineInputDialog(title, label, initialText, onOk).show();
}
