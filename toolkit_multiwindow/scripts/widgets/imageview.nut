// A picture fitted into the widget (aspect kept, centred), or a placeholder text while there is none.

class ImageView extends Widget {
    image = null;
    placeholder = "";
    placeholderColor = 0xFFBBDAFF;
    placeholderFont = "Open Sans";
    placeholderSize = 14.0;
    // Drawn behind the picture and the placeholder (null: nothing).
    groundColor = null;
    keepAspect = true;

    constructor(owner, ...) {
        Widget.constructor.call(this, owner);
        image = vargc > 0 ? vargv[0] : null;
    }

    // A bitmap, or null; an empty bitmap counts as none.
    function setImage(newImage) {
        image = newImage;
        update();
    }

    function setPlaceholder(text) {
        if (text == placeholder)
            return;
        placeholder = text;
        update();
    }

    function hasImage() {
        return image != null && image.width() > 0 && image.height() > 0;
    }

    // Where the picture lands, in units of this widget: [x, y, w, h].
    function imageRect() {
        if (!hasImage())
            return [0, 0, 0, 0];
        if (!keepAspect)
            return [0, 0, width, height];
        var iw = image.width();
        var ih = image.height();
        var f = min(width / iw, height / ih);
        var w = iw * f;
        var h = ih * f;
        return [(width - w) / 2.0, (height - h) / 2.0, w, h];
    }

    function paint(p) {
        if (groundColor != null)
            fillRect(p, 0, 0, width, height, groundColor);
        if (hasImage()) {
            var r = imageRect();
            p.drawBitmapRect(image, r[0], r[1], r[2], r[3], Painter.FILTERMODE_Linear, Painter.MIPMAPMODE_None);
            return;
        }
        if (placeholder == "")
            return;
        p.setFont(placeholderFont);
        p.setTextSize(placeholderSize);
        p.setColor(placeholderColor);
        drawAlignedText(p, placeholder, 0, 0, width, height, Painter.ALIGN_Center);
    }
}
