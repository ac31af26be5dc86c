// A thin line between groups of controls, vertical or horizontal, centred in the widget.

class TarrowSeparator extends Widget {
    vertical = true;
    color = 0xFF25334D;
    thickness = 1.0;

    constructor(owner, ...) {
        Widget.constructor.call(this, owner);
        vertical = vargc > 0 ? vargv[0] : true;
        color = separatorColor;
    }

    function paint(p) {
        if (vertical)
            fillRect(p, (width - thickness) / 2.0, 0, thickness, height, color);
        else
            fillRect(p, 0, (height - thickness) / 2.0, width, thickness, color);
    }
}
