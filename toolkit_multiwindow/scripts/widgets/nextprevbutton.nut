// A small arrow button stepping backwards (isNext false) or forwards through something; onClick on
// a release inside it.

class NextPrevButton extends Widget {
    isNext = true;
    onClick = null;
    color = 0xFF172C42;
    hoverColor = 0xFF25334D;
    arrowColor = 0xFFBBDAFF;
    radius = 4.0;

    constructor(owner, forward, ...) {
        Widget.constructor.call(this, owner);
        isNext = forward == true;
        onClick = vargc > 0 ? vargv[0] : null;
    }

    function mouseDown(px, py, button) {
        return button == 1 ? true : null;
    }

    function mouseUp(px, py, button) {
        if (contains(px, py) && onClick != null)
            onClick();
        return true;
    }

    // A quick second click steps again rather than being lost as a double click.
    function doubleClick(px, py, button) {
        return null;
    }

    function paint(p) {
        var background = pressed ? brightness(hoverColor, 0.7) : (hovered ? hoverColor : color);
        fillRoundRect(p, 0, 0, width, height, radius, background);
        var cx = width / 2.0;
        var cy = height / 2.0;
        var s = min(width, height) * 0.18;
        p.resetPath();
        if (isNext) {
            p.moveTo(cx - s * 0.7, cy - s * 1.2);
            p.lineTo(cx + s, cy);
            p.lineTo(cx - s * 0.7, cy + s * 1.2);
        } else {
            p.moveTo(cx + s * 0.7, cy - s * 1.2);
            p.lineTo(cx - s, cy);
            p.lineTo(cx + s * 0.7, cy + s * 1.2);
        }
        p.closePath();
        p.setColor(enabled ? arrowColor : colorAlpha(arrowColor, 0.4));
        p.fill();
    }
}
