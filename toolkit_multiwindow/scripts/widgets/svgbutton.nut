// A button showing an SVG image of the cache (and its text, when it shows one), with the hover,
// pressed and checked faces of ParamButton; over a parameter it toggles it like any ParamButton.

class SVGButton extends ParamButton {
    svgName = "";
    // Shown instead while checked (null: the same image).
    checkedSVGName = null;
    // Part of the button's height the image takes.
    iconFill = 0.7;
    drawFace = true;
    showText = false;
    iconOpacity = 1.0;

    // SVGButton(owner, svgName [, parameter [, onClick]])
    constructor(owner, name, ...) {
        ParamButton.constructor.call(this, owner, vargc > 0 ? vargv[0] : null);
        svgName = name;
        if (vargc > 1)
            onClick = vargv[1];
    }

    function setSVG(newName) {
        if (newName == svgName)
            return;
        svgName = newName;
        update();
    }

    function currentSVG() {
        if (checked && checkedSVGName != null) {
            var alternative = cachedSVG(checkedSVGName);
            if (alternative != null)
                return alternative;
        }
        return cachedSVG(svgName);
    }

    function paintFace(p) {
        fillRoundRect(p, 0, 0, width, height, radius, faceColor());
    }

    function paint(p) {
        if (drawFace)
            paintFace(p);
        var svg = currentSVG();
        var side = height * iconFill;
        var textShown = showText && text != "";
        var iconX = textShown ? (height - side) / 2.0 : (width - side) / 2.0;
        var opacity = enabled ? iconOpacity : iconOpacity * 0.5;
        if (svg != null)
            drawFittedSVG(p, svg, iconX, (height - side) / 2.0, side, side, opacity);
        if (!textShown)
            return;
        p.setFont(fontName);
        p.setTextSize(fontSize);
        var c = checked ? checkedTextColor : textColor;
        p.setColor(enabled ? c : colorAlpha(c, 0.5));
        var left = svg != null ? height : 0;
        drawAlignedText(p, text, left, 0, width - left - 4, height, Painter.ALIGN_Left);
    }
}
