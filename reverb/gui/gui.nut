// The editor script of the reverb: the Toolkit script library, the embedded assets, the product's
// views, and the root values the editor object and the views read.

#include "functional.nut"
#include "toolkit.nut"
#include "color.nut"
#include "grid.nut"
#include "widget.nut"
#include "host.nut"
#include "style.nut"
#include "animation.nut"
#include "widgets/label.nut"
#include "widgets/button.nut"
#include "widgets/baseknob.nut"
#include "widgets/paramknob.nut"
#include "widgets/editbox.nut"
#include "widgets/editlabel.nut"
#include "widgets/spinbox.nut"
#include "widgets/multilinelabel.nut"
#include "widgets/multilineeditbox.nut"
#include "widgets/textparser.nut"
#include "widgets/scrollbar.nut"
#include "widgets/scrollarea.nut"
#include "widgets/listwidget.nut"
#include "widgets/treewidget.nut"
#include "widgets/menu.nut"
#include "widgets/menubar.nut"
#include "widgets/buttonrow.nut"
#include "widgets/imageview.nut"
#include "widgets/svglabel.nut"
#include "widgets/parambutton.nut"
#include "widgets/svgbutton.nut"
#include "widgets/paramcheckbox.nut"
#include "widgets/paramcombo.nut"
#include "widgets/paramspin.nut"
#include "widgets/paramlabel.nut"
#include "widgets/slider.nut"
#include "widgets/nextprevbutton.nut"
#include "widgets/abbutton.nut"
#include "widgets/dialog.nut"
#include "widgets/inputdialog.nut"
#include "widgets/messagedialog.nut"

#include "assets.nut"

// Sizes and spacings, in units.
MinWidth := 960;
MinHeight := 670;
EqBandCount := 5;
spacing := 5;
spacing2 := 10;
kMaxZoom := 2.0;
// The online manual's address: none, help is shown in the editor.
manualUrl := "";

// Palette (ARGB).
mainBGColor := 0xFF010D21;
lightBGColor := 0xFF172C42;
brightBGColor := 0xFFBBDAFF;
secondaryBGColor := 0xFF172C42;
separatorColor := 0xFF25334D;
primaryControlColor := 0xFFF90047;
primaryControlColorShadeMid := 0xFFBF1F49;
primaryControlColorShadeDark := 0xFF370E2C;
// A lit button's face under its white label: the primary colour at 80 % brightness, where the label
// keeps 4.5:1 (WCAG, small text) also on the hovered face (x 1.15); on the primary colour it had 4.1.
litFaceColor := 0xFFC70039;
secondaryControlColor := 0xFFBBDAFF;
stringsColor := 0xFFF90047;
brassColor := 0xFFF9C432;
percussionColor := 0xFF05E0A7;
woodwindColor := 0xFF3869FF;
harpColor := 0xFFFFA261;
pianoColor := 0xFFFFFFFF;
vocalColor := 0xFF67CCFA;
meterColor := 0xFFCCCCCC;
meterBarRMSColor := 0xFFABCAEF;
meterBarPeakColor := 0xFFBBDAFF;
meterBarOverColor := 0xFFF9C432;
meterPeakColor := stringsColor;
eqWindowBackgroundColor := 0xFF666666;
eqWindowGraphBackgroundColor := 0xFF444444;

// The editor's saved data and what a loaded value must be.
data.registerDefault("page", 0, [0, 3]);
data.registerDefault("advancedView", false);
data.registerDefault("meters", false);
data.registerDefault("abLetter", "A", ["A", "B"]);
data.registerDefault("zoom", 1.0, [1.0, kMaxZoom]);

#include "tarrowseparator.nut"
#include "selection_layout.nut"
#include "tarrowknob.nut"
#include "controls.nut"
#include "eqcurve.nut"
#include "eqwidget.nut"
#include "combos.nut"
#include "dialogs.nut"
#include "meters.nut"
#include "presets.nut"
#include "matrix.nut"
#include "impulse_button.nut"
#include "impulse_mixerstrip.nut"
#include "impulse_input_editor.nut"
#include "impulse_editor.nut"
#include "tarrowgallery.nut"
#include "plugin.nut"

pluginWidget := null;
// The page of the equaliser, after the three stage pages.
kEqPage := 3;

function getProductTextOrDefault() {
    return hasRootSlot("getProductText") ? getProductText() : "Ostrell Tarrow Reverb Vemo";
}

function boolSetting(key, fallback) {
    return hasRootSlot("getBoolSetting") ? getBoolSetting(key, fallback) : fallback;
}

function doubleSetting(key, fallback) {
    return hasRootSlot("getDoubleSetting") ? getDoubleSetting(key, fallback) : fallback;
}

// Where the views of the main area sit, in units of the viewport.
kStageRect := [30, 40, 900, 360];
kAdvancedEnablerRect := [780, 6, 150, 26];
kGalleryButtonRect := [630, 6, 140, 26];

// A view made by a root function when the editor has it (null otherwise).
function optionalView(maker, owner) {
    return hasRootSlot(maker) ? ::getroottable()[maker](owner) : null;
}

// The stage and the controls below the header; the equaliser, the advanced impulse editor and the
// gallery take the stage's place, the meters the right part of the controls' row.
class MainWidget extends Widget {
    selection = null;
    controls = null;
    eq = null;
    advanced = null;
    gallery = null;
    meters = null;
    pageButtons = null;

    constructor(owner) {
        Widget.constructor.call(this, owner);
        name = "main";
        setGeometry(0, 0, owner.width, owner.height);
        pageButtons = [];
        foreach (i, title in ["Orchestra", "Drums & Vocals", "General", "EQ"]) {
            var page = i;
            var b = Button(this, title, function() : (page) {
                ::widget.showPage(page);
            });
            b.setGeometry(30 + i * 150, 6, 140, 26);
            pageButtons.append(b);
        }
        var enabler = optionalView("createAdvancedEnabler", this);
        if (enabler != null)
            enabler.setGeometry(kAdvancedEnablerRect[0], kAdvancedEnablerRect[1], kAdvancedEnablerRect[2],
                                kAdvancedEnablerRect[3]);
        var galleryButton = optionalView("createGalleryButton", this);
        if (galleryButton != null)
            galleryButton.setGeometry(kGalleryButtonRect[0], kGalleryButtonRect[1], kGalleryButtonRect[2],
                                      kGalleryButtonRect[3]);
        selection = TarrowSelectionWidget(this);
        eq = EqWidget(this);
        advanced = optionalView("createAdvancedView", this);
        gallery = optionalView("createGallery", this);
        foreach (view in [selection, eq, advanced, gallery])
            if (view != null)
                view.setGeometry(kStageRect[0], kStageRect[1], kStageRect[2], kStageRect[3]);
        controls = ControlsContainer(this);
        meters = optionalView("createMetersPanel", this);
        ::keyGrabber.append(this);
        showPage(data.page);
    }

    // A page button leaves the gallery for the page it names.
    function showPage(page) {
        data.page = page;
        if ("gallery" in data.defaults)
            data.gallery = false;
        layoutViews();
    }

    // Shows the view the editor data asks for in the stage's place and places the meters.
    function layoutViews() {
        var page = data.page;
        var showGallery = gallery != null && ("gallery" in data.defaults) && data.gallery;
        var showEq = !showGallery && page == kEqPage;
        var showAdvanced = !showGallery && !showEq && advanced != null && data.advancedView;
        var showStage = !showGallery && !showEq && !showAdvanced;
        eq.setVisible(showEq);
        selection.setVisible(showStage);
        if (advanced != null)
            advanced.setVisible(showAdvanced);
        if (gallery != null)
            gallery.setVisible(showGallery);
        if (page != kEqPage)
            selection.showPage(page);
        // Only the button of the page shown is lit: none while the gallery or the impulse editor
        // (each lit by its own switch) takes the stage's place.
        foreach (i, b in pageButtons)
            b.setChecked((showEq || showStage) && i == page);
        var showMeters = meters != null && data.meters;
        var controlsWidth = showMeters ? 600 : 900;
        controls.setGeometry(30, 410, controlsWidth, height - 420);
        if (meters != null) {
            meters.setGeometry(640, 410, 290, height - 420);
            meters.setVisible(showMeters);
        }
        update();
    }

    function dataLoaded() {
        layoutViews();
        if (::pluginWidget != null)
            ::pluginWidget.dataLoaded();
        if (parentWidget != null) {
            var win = windowWidget();
            if (win != null)
                win.setZoom(data.zoom);
        }
    }

    // Arrows move the current position through the sections of the page, Return keeps it.
    function keyDown(key) {
        if (!selection.isVisible())
            return false;
        if (key == "left" || key == "up")
            return selection.step(-1);
        if (key == "right" || key == "down")
            return selection.step(1);
        return false;
    }

    function paint(p) {
        fillRect(p, 0, 0, width, height, mainBGColor);
    }
}

function init() {
    var creation = boolSetting("presetCreation", false);
    ::pluginWidget = PluginWidget(getProductTextOrDefault(), null, creation);
    ::widget = MainWidget(pluginWidget.viewport);
    // Data that arrived before the views existed (a state with editor data) decides their first look.
    if (dataLoadCount > 0)
        ::widget.dataLoaded();
}
