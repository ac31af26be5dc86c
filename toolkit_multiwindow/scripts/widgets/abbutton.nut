// An A/B comparison control: two letters (the one heard is checked) and a copy button. Choosing the
// other letter calls onSwitch(letter); the copy button calls onCopy(). The letter shown follows
// setLetter, so a state load can put it right without calling anybody.

class ABButton extends Widget {
    letter = "A";
    aButton = null;
    bButton = null;
    copyButton = null;
    onSwitch = null;
    onCopy = null;

    constructor(owner, ...) {
        Widget.constructor.call(this, owner);
        onSwitch = vargc > 0 ? vargv[0] : null;
        onCopy = vargc > 1 ? vargv[1] : null;
        aButton = makeLetterButton("A");
        bButton = makeLetterButton("B");
        copyButton = makeCopyButton();
        showLetter();
    }

    // Subclasses give the parts their own looks.
    function makeLetterButton(buttonLetter) {
        var self = this;
        var b = ParamButton(this, null);
        b.text = buttonLetter;
        b.onClick = function() : (self, buttonLetter) {
            self.choose(buttonLetter);
        };
        return b;
    }

    function makeCopyButton() {
        var self = this;
        var b = ParamButton(this, null);
        b.text = "Copy";
        b.onClick = function() : (self) {
            self.copy();
        };
        return b;
    }

    function choose(newLetter) {
        if (newLetter != letter && onSwitch != null)
            onSwitch(newLetter);
        setLetter(newLetter);
    }

    function copy() {
        if (onCopy != null)
            onCopy();
    }

    function setLetter(newLetter) {
        letter = newLetter;
        showLetter();
    }

    function showLetter() {
        aButton.setChecked(letter == "A");
        bButton.setChecked(letter == "B");
    }

    // A, B and copy side by side; the copy button takes what the letters leave.
    function resized() {
        var gap = 4;
        var side = height;
        aButton.setGeometry(0, 0, side, height);
        bButton.setGeometry(side + gap, 0, side, height);
        var left = 2 * (side + gap);
        copyButton.setGeometry(left, 0, max(0, width - left), height);
    }
}
