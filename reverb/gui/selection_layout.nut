// The stage: three pages of sections placed on a plan of the hall. A click picks the section's
// position in the impulse model; the current one is drawn active.

// labelOffset (optional, units): how much further down than usual the name sits, for a section
// whose ellipse on the plan reaches below its pictogram; every name stays clear of the outlines.
function section(name, bitmapName, x, y, impulsePosition, color, ...) {
    return {name = name, bitmap_name = bitmapName, position = [x, y], impulsePosition = impulsePosition,
            color = color, labelOffset = vargc > 0 ? vargv[0] : 0};
}

orchestral_sections_DTOs := [
    section("Violin I", "violin_I", 250, 290, 0, stringsColor),
    section("Violin II", "violin_II", 300, 204, 1, stringsColor),
    section("Viola", "viola", 560, 210, 2, stringsColor),
    section("Cello", "cello", 620, 290, 3, stringsColor),
    section("Double Bass", "double_bass", 740, 210, 4, stringsColor),
    section("Woodwinds", "woodwinds", 450, 165, 5, woodwindColor),
    section("Horns Front", "horns_front", 290, 125, 6, brassColor),
    section("Horns Back", "horns_back", 250, 64, 7, brassColor),
    section("Brass", "brass", 590, 110, 8, brassColor),
    section("Percussion", "percussion", 700, 55, 26, percussionColor),
    section("Timpani", "timpani", 450, 60, 9, percussionColor),
    section("Mallets", "mallets", 140, 60, 36, percussionColor),
    section("Harp 1", "harp_1", 110, 190, 10, harpColor),
    section("Harp 2", "harp_2", 110, 275, 11, harpColor),
    section("Piano 1", "piano_1", 830, 120, 12, pianoColor, 20),
    section("Piano 2", "piano_2", 830, 290, 13, pianoColor, 20)
];

drums_vocals_sections_DTOs := [
    section("Soprano", "soprano", 180, 70, 17, vocalColor),
    section("Alto", "alto", 360, 70, 18, vocalColor),
    section("Tenor", "tenor", 540, 70, 19, vocalColor),
    section("Bass", "bass", 720, 70, 20, vocalColor),
    section("Small Choir", "small-choir", 450, 215, 16, vocalColor),
    section("Large Choir", "big-choir", 450, 145, 21, vocalColor),
    section("Drumset 2", "drumset-2", 650, 215, 15, percussionColor),
    section("Solo Vox 2", "solo-vox2", 530, 300, 23, vocalColor),
    section("Drumset 1", "drumset-1", 250, 215, 14, percussionColor),
    section("Solo Vox 1", "solo-vox1", 370, 300, 22, vocalColor),
    section("Solo Left", "solo-left", 120, 290, 24, vocalColor),
    section("Solo Right", "solo-right", 780, 290, 25, vocalColor)
];

general_sections_DTOs := [
    section("Front Left", "front", 200, 290, 27, brightBGColor),
    section("Front Center", "front", 450, 290, 28, brightBGColor),
    section("Front Right", "front", 700, 290, 29, brightBGColor),
    section("Middle Left", "middle", 200, 180, 30, brightBGColor),
    section("Middle Center", "middle", 450, 180, 31, brightBGColor),
    section("Middle Right", "middle", 700, 180, 32, brightBGColor),
    section("Back Left", "back_", 200, 70, 33, brightBGColor),
    section("Back Center", "back_", 450, 70, 34, brightBGColor),
    section("Back Right", "back_", 700, 70, 35, brightBGColor)
];

kStagePages := [
    {sections = orchestral_sections_DTOs, background = "orchestra_bg"},
    {sections = drums_vocals_sections_DTOs, background = "drums_vocals_bg"},
    {sections = general_sections_DTOs, background = "general_bg"}
];
kSectionWidth := 96;
kSectionHeight := 62;
kPictogramSize := 40;
kSectionLabelHeight := 18;

// A picture of the cache for a widget's pixel scale: the double-size one from 1.5 on.
function assetBitmap(name, pixelScale) {
    if (!hasRootSlot("BitmapCache"))
        return null;
    if (pixelScale >= 1.5 && BitmapCache.contains(name + "@2x"))
        return BitmapCache.get(name + "@2x");
    return BitmapCache.contains(name) ? BitmapCache.get(name) : null;
}

// The window's units-to-pixels factor of a widget (1 when it shows in no window).
function pixelScaleOf(w) {
    var win = w.windowWidget();
    return win != null ? win.zoom * win.pixelScale() : 1.0;
}

function hasImpulseModel() {
    return hasRootSlot("impulse_vm") && ::impulse_vm != null;
}

function currentPositionIndex() {
    return hasImpulseModel() ? ::impulse_vm.getCurrentPositionIndex() : -1;
}

// The section of a table whose position index is `index`, or null.
function dtoFromPosition(index) {
    foreach (page in kStagePages)
        foreach (dto in page.sections)
            if (dto.impulsePosition == index)
                return dto;
    return null;
}

// The painter's font and colour for a section's name: bold when it is the current position, white
// when current or hovered.
function prepareInstrumentLabel(p, dto, active, hovered) {
    p.setFont(active ? "Manrope-Bold" : "Open Sans");
    p.setTextSize(11);
    p.setColor(active || hovered ? 0xFFFFFFFF : secondaryControlColor);
}

// A page's plan and its sections, one widget per entry of the page's table, over the whole stage.
function prepareOrchestralLayout(layout, page) {
    layout.background = page.background;
    layout.sections = [];
    layout.setGeometry(0, 0, layout.parentWidget.width, layout.parentWidget.height);
    foreach (dto in page.sections)
        layout.sections.append(TarrowSection(layout, dto));
}

// One section: its pictogram centred on its position, its name below; active when the impulse
// model's current position is its own.
class TarrowSection extends Widget {
    dto = null;

    constructor(owner, sectionDto) {
        Widget.constructor.call(this, owner);
        dto = sectionDto;
        name = dto.name;
        setGeometry(dto.position[0] - kSectionWidth / 2, dto.position[1] - kPictogramSize / 2, kSectionWidth,
                    kSectionHeight + dto.labelOffset);
    }

    // The top of the name's line, in the section's units.
    function labelTop() {
        return kPictogramSize + 2 + dto.labelOffset;
    }

    function isActive() {
        return currentPositionIndex() == dto.impulsePosition;
    }

    function isDefaultPosition() {
        return hasRootSlot("getDoubleSetting") &&
               getDoubleSetting("defaultPositionIndex", -1.0).tointeger() == dto.impulsePosition;
    }

    function setAsDefaultPosition() {
        if (hasRootSlot("setDoubleSetting"))
            setDoubleSetting("defaultPositionIndex", dto.impulsePosition);
    }

    // The right button opens the section's menu: it can become the position new instances start with.
    function mouseDown(px, py, button) {
        if (button == 2) {
            var sectionWidget = this;
            var keep = function() : (sectionWidget) {
                sectionWidget.setAsDefaultPosition();
            };
            var items = [CheckableMenuItem("Set as default position", isDefaultPosition(), keep)];
            showPopupMenu(this, items, px, py);
            return true;
        }
        return button == 1 ? true : null;
    }

    function mouseUp(px, py, button) {
        if (button == 1 && contains(px, py) && hasImpulseModel()) {
            ::impulse_vm.setCurrentPositionIndex(dto.impulsePosition);
            parentWidget.update();
        }
        return true;
    }

    function paint(p) {
        var active = isActive();
        var cx = width / 2;
        var cy = kPictogramSize / 2;
        p.setAntiAlias(true);
        if (active || hovered) {
            p.resetPath();
            p.circle(cx, cy, kPictogramSize / 2 + 4);
            p.setColor(active ? dto.color : colorAlpha(dto.color, 0.35));
            p.fill();
        }
        var picture = assetBitmap(dto.bitmap_name, pixelScaleOf(this));
        if (picture != null) {
            p.drawBitmapRect(picture, cx - kPictogramSize / 2, 0, kPictogramSize, kPictogramSize,
                             Painter.FILTERMODE_Linear, Painter.MIPMAPMODE_None);
        } else {
            p.resetPath();
            p.circle(cx, cy, kPictogramSize / 2);
            p.setColor(active ? mainBGColor : lightBGColor);
            p.fill();
        }
        prepareInstrumentLabel(p, dto, active, hovered);
        drawAlignedText(p, dto.name, 0, labelTop(), width, kSectionLabelHeight, Painter.ALIGN_Center);
    }
}

// The sections of one page over the page's plan.
class TarrowLayout extends Widget {
    background = "";
    sections = null;

    constructor(owner, page) {
        Widget.constructor.call(this, owner);
        prepareOrchestralLayout(this, page);
    }

    function paint(p) {
        var plan = assetBitmap(background, pixelScaleOf(this));
        if (plan != null)
            p.drawBitmapRect(plan, 0, 0, width, height, Painter.FILTERMODE_Linear, Painter.MIPMAPMODE_None);
        else
            fillRoundRect(p, 0, 0, width, height, 8, lightBGColor);
    }
}

// The three pages; one shows at a time. Redraws when the impulse model changes.
class TarrowSelectionWidget extends Widget {
    layouts = null;
    page = 0;

    constructor(owner) {
        Widget.constructor.call(this, owner);
        layouts = [];
        setGeometry(0, 0, 900, 360);
        foreach (pageDto in kStagePages) {
            var layout = TarrowLayout(this, pageDto);
            layout._visible = false;
            layouts.append(layout);
        }
        if (hasRootSlot("Notification"))
            observe(scriptNotificationWord(::Notification.ImpulseModelChanged), function() {
                update();
            });
    }

    function resized() {
        foreach (layout in layouts)
            layout.setGeometry(0, 0, width, height);
    }

    function showPage(index) {
        page = clamp(index, 0, layouts.len() - 1);
        foreach (i, layout in layouts)
            layout.setVisible(i == page);
        update();
    }

    // Moves the current position to the next or previous section of the page.
    function step(direction) {
        if (!hasImpulseModel())
            return false;
        var sections = kStagePages[page].sections;
        var current = currentPositionIndex();
        var at = 0;
        foreach (i, dto in sections)
            if (dto.impulsePosition == current)
                at = i + direction;
        at = (at + sections.len()) % sections.len();
        var index = sections[at].impulsePosition;
        if (index >= 0 && index < ::impulse_vm.getNumberOfAvailablePositions())
            ::impulse_vm.setCurrentPositionIndex(index);
        update();
        return true;
    }
}
