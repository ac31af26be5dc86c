// The controls below the stage: a knob per main parameter.

kControlParameters := ["dryWet", "reverbTime", "width", "sourceCenter", "sourceWidth", "dryBalance", "lowShelf",
                       "highShelf"];

class ControlsContainer extends Widget {
    knobs = null;

    constructor(owner) {
        Widget.constructor.call(this, owner);
        knobs = [];
        if (!hasRootSlot("params"))
            return;
        foreach (id in kControlParameters)
            if (id in ::params)
                knobs.append(TarrowKnob(this, ::params[id]));
    }

    function resized() {
        var cell = knobs.len() > 0 ? width / knobs.len() : width;
        foreach (i, knob in knobs)
            knob.setGeometry(i * cell + (cell - 72) / 2, 20, 72, 96);
    }

    function paint(p) {
        fillRoundRect(p, 0, 0, width, height, 8, lightBGColor);
    }
}
