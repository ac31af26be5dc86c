// A modal panel centred over the main window: a title, contents made by subclasses and a row of
// buttons at its bottom. While shown it is the top of modalWidget (every press goes to it, a press
// outside it does nothing) and of keyGrabber (Return presses the default button, Escape cancels).

// The window dialogs open over: the editor's main window.
function dialogHostWindow() {
    if (hasRootSlot("pluginWidget") && ::pluginWidget != null && ::pluginWidget.isWindow())
        return ::pluginWidget;
    return (0 in ::windows) ? ::windows[0] : null;
}

// The dialogs shown now, oldest first.
openDialogs := [];

class Dialog extends Widget {
    titleText = "";
    titleFont = "Manrope-Bold";
    titleSize = 16.0;
    titleColor = 0xFFFFFFFF;
    panelColor = 0xFF172C42;
    panelFrameColor = 0xFF25334D;
    shadeColor = 0x99000000;
    radius = 6.0;
    // Height of the title strip and of the button row, in units.
    titleHeight = 44.0;
    buttonHeight = 28.0;
    buttonWidth = 90.0;
    margin = 16.0;
    buttons = null;
    // Return presses defaultButton, Escape cancelButton (or closes the dialog without one).
    defaultButton = null;
    cancelButton = null;
    shown = false;
    // Called once after the dialog closed, whatever closed it.
    onClose = null;

    constructor(title, dialogWidth, dialogHeight) {
        Widget.constructor.call(this, null);
        name = "dialog";
        titleText = title == null ? "" : title;
        buttons = [];
        width = dialogWidth;
        height = dialogHeight;
    }

    // A button of the bottom row; rows are laid out from the right in the order added.
    function addButton(text, f) {
        var self = this;
        var b = Button(this, text, function() : (self, f) {
            if (f != null)
                f();
        });
        buttons.append(b);
        layoutButtons();
        return b;
    }

    function layoutButtons() {
        var bx = width - margin;
        for (var i = 0; i < buttons.len(); ++i) {
            var b = buttons[i];
            var w = max(buttonWidth, measureText(b.fontName, b.fontSize, b.text) + 24);
            bx -= w;
            b.setGeometry(bx, height - margin - buttonHeight, w, buttonHeight);
            bx -= 10;
        }
    }

    // The top of the area between title and buttons, and its height.
    function contentTop() {
        return titleHeight;
    }

    function contentHeight() {
        return height - titleHeight - margin - buttonHeight - margin;
    }

    function show() {
        if (shown)
            return this;
        var win = dialogHostWindow();
        if (win == null)
            return this;
        shown = true;
        // The product may restyle its dialogs.
        if (hasRootSlot("styleDialog"))
            ::styleDialog(this);
        win.addChild(this);
        setGeometry(::floor((win.width - width) / 2), ::floor((win.height - height) / 2), width, height);
        ::modalWidget.append(this);
        pushKeyFocus(this);
        ::openDialogs.append(this);
        ::pressedTarget = null;
        if (win.hoverWidget != null) {
            win.hoverWidget.setHovered(false);
            win.hoverWidget = null;
        }
        win.update();
        shownNow();
        return this;
    }

    // Subclasses give the keyboard to their field here.
    function shownNow() {}

    function isShown() {
        return shown;
    }

    function close() {
        if (!shown)
            return;
        shown = false;
        var win = windowWidget();
        // The dialog and everything inside it leave the input stacks.
        foreach (stack in [::keyGrabber, ::mouseGrabber, ::modalWidget]) {
            for (var i = stack.len() - 1; i >= 0; --i)
                if (isInside(stack[i]))
                    stack.remove(i);
        }
        var i = indexOf(::openDialogs, this);
        if (i >= 0)
            ::openDialogs.remove(i);
        if (::pressedTarget != null && isInside(::pressedTarget))
            ::pressedTarget = null;
        if (win != null) {
            if (win.hoverWidget != null && isInside(win.hoverWidget)) {
                win.hoverWidget.setHovered(false);
                win.hoverWidget = null;
            }
            win.update();
        }
        if (parentWidget != null)
            parentWidget.removeChild(this);
        if (onClose != null)
            onClose();
    }

    // Whether w is this dialog or lies inside it.
    function isInside(w) {
        while (w != null) {
            if (w == this)
                return true;
            w = w.parentWidget;
        }
        return false;
    }

    function accept() {
        if (defaultButton != null)
            defaultButton.clicked();
    }

    function reject() {
        if (cancelButton != null)
            cancelButton.clicked();
        else
            close();
    }

    // Keys that the dialog's fields do not take end here: nothing behind a modal dialog sees them.
    function keyDown(key) {
        if (key == "return" || key == "enter") {
            accept();
            return true;
        }
        if (key == "escape") {
            reject();
            return true;
        }
        return true;
    }

    function textInput(t) {
        return true;
    }

    function mouseDown(px, py, button) {
        return true;
    }

    function mouseUp(px, py, button) {
        return true;
    }

    function doubleClick(px, py, button) {
        return true;
    }

    function mouseWheel(px, py, dx, dy) {
        return true;
    }

    function paintPanel(p) {
        fillRoundRect(p, 0, 0, width, height, radius, panelColor);
        strokeRoundRect(p, 0.5, 0.5, width - 1, height - 1, radius, 1.0, panelFrameColor);
        if (titleText != "") {
            p.setFont(titleFont);
            p.setTextSize(titleSize);
            p.setColor(titleColor);
            drawAlignedText(p, titleText, margin, 0, width - 2 * margin, titleHeight, Painter.ALIGN_Left);
            fillRect(p, margin, titleHeight - 1, width - 2 * margin, 1, panelFrameColor);
        }
    }

    function paint(p) {
        // The window behind is shaded; the dialog repaints its whole window when it opens and closes.
        var win = windowWidget();
        if (win != null)
            fillRect(p, -x, -y, win.width, win.height, shadeColor);
        paintPanel(p);
    }
}
