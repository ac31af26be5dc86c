// Buttons side by side of which one is checked: a click checks it and unchecks the others. Over a
// plug-in parameter the checked button follows it and a click sets it as one edit gesture.

class ButtonRow extends Widget {
    buttons = null;
    selectedIndex = -1;
    onChange = null;
    parameter = null;
    gap = 4.0;

    constructor(owner, texts, ...) {
        Widget.constructor.call(this, owner);
        buttons = [];
        parameter = vargc > 0 ? vargv[0] : null;
        foreach (text in texts)
            addButton(text);
        if (parameter != null) {
            parameterIndex = parameter.index;
            observe(parameter.word(), function() {
                follow();
            });
            follow();
        }
    }

    function addButton(text) {
        var row = this;
        var index = buttons.len();
        var b = Button(this, text, function() : (row, index) {
            row.select(index);
        });
        buttons.append(b);
        resized();
        return b;
    }

    function follow() {
        if (parameter == null || buttons.len() == 0)
            return;
        setSelected(clamp((parameter.mappedValue() + 0.5).tointeger(), 0, buttons.len() - 1));
    }

    function setSelected(i) {
        selectedIndex = i;
        foreach (n, b in buttons)
            b.setChecked(n == i);
    }

    function select(i) {
        if (i < 0 || i >= buttons.len())
            return;
        setSelected(i);
        if (parameter != null) {
            parameter.beginEdit();
            parameter.setMappedValue(i);
            parameter.endEdit();
        }
        if (onChange != null)
            onChange(i);
    }

    function resized() {
        var n = buttons.len();
        if (n == 0)
            return;
        var w = (width - gap * (n - 1)) / n;
        foreach (i, b in buttons)
            b.setGeometry(i * (w + gap), 0, w, height);
    }
}
