// The editor script of the reverb: the Toolkit script library, the embedded assets, the product's
// views, and the root values the editor object and the views read.

#include "functional.nut"
#include "toolkit.nut"
#include "color.nut"
#include "grid.nut"
#include "widget.nut"
#include "host.nut"
#include "widgets/label.nut"
#include "widgets/button.nut"
#include "widgets/baseknob.nut"
#include "widgets/paramknob.nut"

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

#include "selection_layout.nut"
#include "tarrowknob.nut"
#include "controls.nut"
#include "eqcurve.nut"
#include "eqwidget.nut"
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

// The stage and the controls below the header.
class MainWidget extends Widget {
    selection = null;
    controls = null;
    eq = null;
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
        selection = TarrowSelectionWidget(this);
        selection.setGeometry(30, 40, 900, 360);
        // The equaliser takes the stage's place on its page.
        eq = EqWidget(this);
        eq.setGeometry(30, 40, 900, 360);
        eq._visible = false;
        controls = ControlsContainer(this);
        controls.setGeometry(30, 410, 900, height - 420);
        ::keyGrabber.append(this);
        showPage(data.page);
    }

    function showPage(page) {
        data.page = page;
        var showEq = page == kEqPage;
        eq.setVisible(showEq);
        selection.setVisible(!showEq);
        if (!showEq)
            selection.showPage(page);
        foreach (i, b in pageButtons)
            b.setChecked(i == page);
    }

    function dataLoaded() {
        showPage(data.page);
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
        if (data.page == kEqPage)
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
}
