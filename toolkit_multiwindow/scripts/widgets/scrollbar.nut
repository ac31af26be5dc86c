// A scroll bar: a track and a thumb standing for the visible part of a longer content. `value` is
// the offset of the visible part (0 .. contentSize - pageSize); onChange(value) follows every change.

// Units scrolled per unit of wheel travel.
kScrollWheelStep := 24.0;

class ScrollBar extends Widget {
    vertical = true;
    contentSize = 0.0;
    pageSize = 0.0;
    value = 0.0;
    onChange = null;
    minThumbLength = 16.0;
    trackColor = 0xFF0A1A2E;
    thumbColor = 0xFF3A5272;
    thumbHoverColor = 0xFF56769E;
    // Where in the thumb a drag took it (-1: no thumb drag).
    grabOffset = -1.0;

    constructor(owner, ...) {
        Widget.constructor.call(this, owner);
        vertical = vargc > 0 ? vargv[0] == true : true;
    }

    function maxValue() {
        return max(0.0, (contentSize - pageSize).tofloat());
    }

    // Only a content longer than the page needs scrolling.
    function isNeeded() {
        return contentSize > pageSize + 0.5;
    }

    function setRange(newContentSize, newPageSize) {
        contentSize = max(0.0, newContentSize.tofloat());
        pageSize = max(0.0, newPageSize.tofloat());
        setValue(value);
        update();
    }

    function setValue(v) {
        v = clamp(v.tofloat(), 0.0, maxValue());
        if (v == value)
            return;
        value = v;
        update();
        if (onChange != null)
            onChange(value);
    }

    function trackLength() {
        return vertical ? height : width;
    }

    // [start, length] of the thumb along the track.
    function thumbSpan() {
        var track = trackLength();
        if (!isNeeded() || contentSize <= 0)
            return [0.0, track];
        var length = min(track, max(minThumbLength, track * pageSize / contentSize));
        var range = maxValue();
        return [range > 0 ? (track - length) * value / range : 0.0, length];
    }

    function along(px, py) {
        return vertical ? py : px;
    }

    function mouseDown(px, py, button) {
        if (button != 1)
            return null;
        var pos = along(px, py);
        var thumb = thumbSpan();
        if (pos >= thumb[0] && pos < thumb[0] + thumb[1]) {
            grabOffset = pos - thumb[0];
        } else {
            grabOffset = -1.0;
            setValue(value + (pos < thumb[0] ? -pageSize : pageSize));
        }
        return true;
    }

    function mouseDrag(px, py) {
        if (grabOffset < 0)
            return true;
        var thumb = thumbSpan();
        var free = trackLength() - thumb[1];
        if (free > 0)
            setValue((along(px, py) - grabOffset) / free * maxValue());
        return true;
    }

    function mouseUp(px, py, button) {
        grabOffset = -1.0;
        return true;
    }

    function mouseWheel(px, py, dx, dy) {
        var d = vertical ? dy : dx;
        if (d == 0 || !isNeeded())
            return null;
        setValue(value - d * kScrollWheelStep);
        return true;
    }

    function paint(p) {
        var r = vertical ? width / 2.0 : height / 2.0;
        fillRoundRect(p, 0, 0, width, height, r, trackColor);
        if (!isNeeded())
            return;
        var thumb = thumbSpan();
        var color = hovered || pressed ? thumbHoverColor : thumbColor;
        if (vertical)
            fillRoundRect(p, 0, thumb[0], width, thumb[1], r, color);
        else
            fillRoundRect(p, thumb[0], 0, thumb[1], height, r, color);
    }
}
