// A clipped view on a taller content widget, with a vertical scroll bar that shows while the content
// does not fit. The content is a child made with the area as its owner (setContent); it keeps its own
// height, the area gives it its width and moves it up by the scroll offset.

class ScrollArea extends Widget {
    content = null;
    scrollBar = null;
    barWidth = 8.0;
    barGap = 4.0;

    constructor(owner) {
        Widget.constructor.call(this, owner);
        scrollBar = ScrollBar(this, true);
        var area = this;
        scrollBar.onChange = function(v) : (area) {
            area.placeContent();
        };
    }

    function setContent(w) {
        content = w;
        if (w.parentWidget != this)
            addChild(w);
        // The bar stays on top of the content.
        var i = indexOf(children, scrollBar);
        if (i >= 0 && i != children.len() - 1) {
            children.remove(i);
            children.append(scrollBar);
        }
        contentChanged();
    }

    function offset() {
        return scrollBar.value;
    }

    function setOffset(v) {
        scrollBar.setValue(v);
        placeContent();
    }

    // Called by the owner after the content's height changed.
    function contentChanged() {
        var contentHeight = content != null ? content.height : 0.0;
        scrollBar.setRange(contentHeight, height);
        scrollBar.setVisible(scrollBar.isNeeded());
        scrollBar.setGeometry(width - barWidth, 0, barWidth, height);
        placeContent();
    }

    function placeContent() {
        if (content == null)
            return;
        var w = scrollBar.isNeeded() ? width - barWidth - barGap : width;
        content.setGeometry(0, -scrollBar.value, w, content.height);
        update();
    }

    // Scrolls as little as needed to show the span [top, top + h) of the content.
    function ensureVisible(top, h) {
        var v = scrollBar.value;
        if (top < v)
            v = top;
        else if (top + h > v + height)
            v = top + h - height;
        setOffset(v);
    }

    function resized() {
        contentChanged();
    }

    function mouseWheel(px, py, dx, dy) {
        return scrollBar.mouseWheel(px, py, dx, dy);
    }

    // Children are clipped to the area.
    function paintTree(p) {
        if (!_visible)
            return;
        p.save();
        p.translate(x, y);
        p.clipRect(0, 0, width, height);
        paint(p);
        foreach (c in children)
            if (!c.isWindow())
                c.paintTree(p);
        p.restore();
    }
}
