// The picture gallery: pictures of the hall from the pictures folder next to the plug-in's data,
// shown one at a time in the stage's place, with previous, next and close. Pictures are decoded in
// the background ("loadBitmapAsync") and arrive through "setLoadedBitmap"; one that is missing or
// cannot be decoded shows a line of text instead.

// File names in the pictures folder, and what each shows.
kGalleryPictures := [
    {file = "orchestra.png", caption = "Orchestra"},
    {file = "drums_vocals.png", caption = "Drums & Vocals"},
    {file = "general.png", caption = "General"}
];
// Picture i is asked for with id kGalleryFirstId + i.
kGalleryFirstId := 100;
// The pictures are the stage plans at twice the stage's size.
kGalleryPictureScale := 2.0;

data.registerDefault("gallery", false);
data.registerDefault("galleryIndex", 0, [0, kGalleryPictures.len() - 1]);

galleryButton := null;

// A button of the gallery: a text, or one of the editor's small pictures ("back", "close").
class GalleryButon extends ParamButton {
    bitmapName = null;

    constructor(owner, buttonText, pictureName, action) {
        ParamButton.constructor.call(this, owner, null);
        text = buttonText;
        bitmapName = pictureName;
        onClick = action;
    }

    function paint(p) {
        if (bitmapName == null)
            return ParamButton.paint.call(this, p);
        fillRoundRect(p, 0, 0, width, height, radius, colorAlpha(faceColor(), 0.85));
        var picture = assetBitmap(bitmapName, pixelScaleOf(this));
        if (picture == null)
            return;
        var side = min(width, height) * 0.7;
        p.drawBitmapRect(picture, (width - side) / 2.0, (height - side) / 2.0, side, side,
                         Painter.FILTERMODE_Linear, Painter.MIPMAPMODE_None);
    }
}

// The picture states: not asked for yet, asked for, shown, missing.
kPictureIdle := 0;
kPictureLoading := 1;
kPictureLoaded := 2;
kPictureMissing := 3;

class TarrowGallery extends Widget {
    view = null;
    previousButton = null;
    nextButton = null;
    closeButton = null;
    pictures = null;
    states = null;

    constructor(owner) {
        Widget.constructor.call(this, owner);
        name = "gallery";
        pictures = array(kGalleryPictures.len(), null);
        states = array(kGalleryPictures.len(), kPictureIdle);
        view = ImageView(this);
        view.groundColor = mainBGColor;
        var self = this;
        previousButton = GalleryButon(this, "<", "back", function() : (self) {
            self.step(-1);
        });
        nextButton = GalleryButon(this, ">", "forward", function() : (self) {
            self.step(1);
        });
        closeButton = GalleryButon(this, "x", "close", function() : (self) {
            self.close();
        });
        _visible = false;
        showCurrent();
    }

    function resized() {
        var bar = 30;
        view.setGeometry(0, 0, width, height - bar);
        previousButton.setGeometry(0, height - bar + 4, 40, bar - 4);
        nextButton.setGeometry(44, height - bar + 4, 40, bar - 4);
        closeButton.setGeometry(width - 40, height - bar + 4, 40, bar - 4);
    }

    function index() {
        return clamp(data.galleryIndex, 0, kGalleryPictures.len() - 1);
    }

    function caption() {
        var i = index();
        return (i + 1) + " / " + kGalleryPictures.len() + "  " + kGalleryPictures[i].caption;
    }

    // Asks for every picture not shown yet; a missing one is asked for again, it may be there now.
    function requestPictures() {
        if (!hasRootSlot("loadBitmapAsync"))
            return;
        foreach (i, entry in kGalleryPictures) {
            if (states[i] == kPictureLoaded || states[i] == kPictureLoading)
                continue;
            states[i] = kPictureLoading;
            loadBitmapAsync(kGalleryFirstId + i, entry.file, kGalleryPictureScale);
        }
    }

    function dataLoaded() {
        requestPictures();
        showCurrent();
    }

    function setLoadedBitmap(id, bitmap) {
        var i = id - kGalleryFirstId;
        if (i < 0 || i >= kGalleryPictures.len())
            return;
        var usable = bitmap != null && bitmap.width() > 0 && bitmap.height() > 0;
        pictures[i] = usable ? bitmap : null;
        states[i] = usable ? kPictureLoaded : kPictureMissing;
        if (i == index())
            showCurrent();
    }

    function showCurrent() {
        var i = index();
        view.setImage(pictures[i]);
        var state = states[i];
        if (state == kPictureMissing)
            view.setPlaceholder("No picture: " + kGalleryPictures[i].file);
        else if (state == kPictureLoaded)
            view.setPlaceholder("");
        else
            view.setPlaceholder("Loading " + kGalleryPictures[i].caption + "...");
        update();
    }

    // The next or previous picture, round the ends.
    function step(delta) {
        var count = kGalleryPictures.len();
        data.galleryIndex = ((index() + delta) % count + count) % count;
        showCurrent();
    }

    function close() {
        data.gallery = false;
        if (::widget != null)
            ::widget.layoutViews();
        else
            setVisible(false);
    }

    // Shown by the main view's layout: the header button follows, missing pictures are asked again.
    function setVisible(on) {
        Widget.setVisible.call(this, on);
        if (::galleryButton != null)
            ::galleryButton.setChecked(on);
        if (on) {
            requestPictures();
            showCurrent();
        }
    }

    function paint(p) {
        fillRect(p, 0, 0, width, height, mainBGColor);
        p.setFont("Manrope-Medium");
        p.setTextSize(12);
        p.setColor(secondaryControlColor);
        drawAlignedText(p, caption(), 90, height - 26, width - 140, 26, Painter.ALIGN_Left);
    }
}

function createGallery(main) {
    ::tarrowGallery = TarrowGallery(main);
    ::tarrowGallery.requestPictures();
    return ::tarrowGallery;
}

function createGalleryButton(main) {
    ::galleryButton = GalleryButon(main, "Gallery", null, function() {
        data.gallery = !data.gallery;
        if (::widget != null)
            ::widget.layoutViews();
    });
    ::galleryButton.checkable = false;
    ::galleryButton.setChecked(data.gallery);
    return ::galleryButton;
}
