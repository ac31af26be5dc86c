// An SVG image of the cache, fitted into the widget with its aspect kept.

// The cached image of a name, or null (no cache bound, or no such image).
function cachedSVG(svgName) {
    if (svgName == null || svgName == "" || !hasRootSlot("SVGCache") || !SVGCache.contains(svgName))
        return null;
    return SVGCache.get(svgName);
}

// Draws an image centred in a box, as large as fits with its aspect kept.
function drawFittedSVG(p, svg, bx, by, bw, bh, opacity) {
    var sw = svg.width();
    var sh = svg.height();
    if (sw <= 0 || sh <= 0 || bw <= 0 || bh <= 0)
        return;
    var f = min(bw / sw, bh / sh);
    var w = sw * f;
    var h = sh * f;
    p.drawSVGRect(svg, bx + (bw - w) / 2.0, by + (bh - h) / 2.0, w, h, opacity);
}

class SVGLabel extends Widget {
    svgName = "";
    opacity = 1.0;
    // Part of the widget the image fills, 0 to 1.
    fill = 1.0;

    constructor(owner, ...) {
        Widget.constructor.call(this, owner);
        svgName = vargc > 0 ? vargv[0] : "";
    }

    function setSVG(newName) {
        if (newName == svgName)
            return;
        svgName = newName;
        update();
    }

    function setOpacity(value) {
        opacity = clamp01(value);
        update();
    }

    function paint(p) {
        var svg = cachedSVG(svgName);
        if (svg == null)
            return;
        var w = width * fill;
        var h = height * fill;
        drawFittedSVG(p, svg, (width - w) / 2.0, (height - h) / 2.0, w, h, enabled ? opacity : opacity * 0.5);
    }
}
