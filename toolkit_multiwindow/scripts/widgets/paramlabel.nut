// A parameter's value as plain text, without a box: it only shows the value unless made editable,
// and then edits it as a ParamSpin does. Presses fall through to the widget below it.

class ParamLabel extends ParamSpin {
    constructor(owner, parameterToShow) {
        ParamSpin.constructor.call(this, owner, parameterToShow);
        editable = false;
    }

    function paintBox(p) {
        if (editable && (hovered || dragging))
            fillRoundRect(p, 0, 0, width, height, radius, hoverBoxColor);
    }
}
