// The advanced impulse editor in the stage's place: the current position's input channels, one
// tab each, and the preset creator (mode switch, list of positions, add, remove, title, export).
// Every edit writes the whole position record back, one write per step of a gesture; the views
// follow the model through updateFromModel.

// The editor while it exists (made by createAdvancedView).
impulseEditor := null;
kPositionGridColumns := 6;
kImpulseCreatorWidth := 200;
kImpulseTabHeight := 22;
kPresetCreationKey := "presetCreation";
kPresetCreationOffHint := "Preset creation mode is off: the impulse settings are shown read-only. " +
                          "Turn it on to edit positions.";

function isPresetCreationOn() {
    return hasRootSlot("getBoolSetting") ? getBoolSetting(kPresetCreationKey, false) : false;
}

// Turns the mode on or off without asking.
function setPresetCreation(on) {
    if (hasRootSlot("setBoolSetting"))
        setBoolSetting(kPresetCreationKey, on);
    if (::pluginWidget != null && ("presetCreation" in ::pluginWidget))
        ::pluginWidget.presetCreation = on;
    updateFromModel();
}

// Refreshes the advanced editor from the impulse model; a hidden one catches up when shown.
function updateFromModel() {
    if (::impulseEditor != null && ::impulseEditor._visible)
        ::impulseEditor.refresh();
}

// Lines of at most `limit` characters, broken at spaces.
function wrapWords(text, limit) {
    var lines = [];
    var line = "";
    foreach (word in split(text, " ")) {
        if (line.len() > 0 && line.len() + 1 + word.len() > limit) {
            lines.append(line);
            line = word;
        } else {
            line = line.len() > 0 ? line + " " + word : word;
        }
    }
    if (line.len() > 0)
        lines.append(line);
    return lines;
}

// The positions as a grid: a click picks one; with the keyboard taken the arrows move by cells
// and rows, Return keeps the current one.
class ImpulsePositionGrid extends Widget {
    columns = kPositionGridColumns;

    constructor(owner) {
        Widget.constructor.call(this, owner);
    }

    function count() {
        return hasImpulseModel() ? ::impulse_vm.getNumberOfAvailablePositions() : 0;
    }

    function rows() {
        return (count() + columns - 1) / columns;
    }

    function cellSize() {
        var r = max(1, rows());
        return [width / columns, min(24.0, height / r)];
    }

    function mouseDown(px, py, button) {
        if (button != 1)
            return null;
        var size = cellSize();
        var index = (py / size[1]).tointeger() * columns + (px / size[0]).tointeger();
        if (px >= 0 && index >= 0 && index < count())
            ::impulse_vm.setCurrentPositionIndex(index);
        takeKeys();
        update();
        return true;
    }

    function takeKeys() {
        if (::keyGrabber.len() == 0 || ::keyGrabber.top() != this)
            ::keyGrabber.append(this);
    }

    function releaseKeys() {
        var i = indexOf(::keyGrabber, this);
        if (i >= 0)
            ::keyGrabber.remove(i);
    }

    // The index a key leads to from `current`, or null for a key the grid does not use.
    function target(current, key) {
        if (key == "left")
            return current - 1;
        if (key == "right")
            return current + 1;
        if (key == "up")
            return current - columns;
        if (key == "down")
            return current + columns;
        if (key == "return" || key == "enter")
            return current;
        return null;
    }

    function keyDown(key) {
        if (!isVisible() || !enabled || !hasImpulseModel()) {
            releaseKeys();
            return ::keyGrabber.len() > 0 ? ::keyGrabber.top().keyDown(key) : false;
        }
        var current = max(0, ::impulse_vm.getCurrentPositionIndex());
        var index = target(current, key);
        if (index == null)
            return false;
        if (index != current && index >= 0 && index < count())
            ::impulse_vm.setCurrentPositionIndex(index);
        update();
        return true;
    }

    function paint(p) {
        var size = cellSize();
        var current = currentPositionIndex();
        var focused = ::keyGrabber.len() > 0 && ::keyGrabber.top() == this;
        p.setFont("Manrope-Bold");
        p.setTextSize(10);
        for (var i = 0; i < count(); ++i) {
            var cx = (i % columns) * size[0];
            var cy = (i / columns) * size[1];
            var section = dtoFromPosition(i);
            var color = i == current ? (section != null ? section.color : primaryControlColor) : lightBGColor;
            fillRoundRect(p, cx + 1, cy + 1, size[0] - 2, size[1] - 2, 3, color);
            p.setColor(i == current ? mainBGColor : secondaryControlColor);
            drawAlignedText(p, i.tostring(), cx, cy, size[0], size[1], Painter.ALIGN_Center);
        }
        if (focused)
            strokeRoundRect(p, 0, 0, width, rows() * size[1], 3, 1, secondaryControlColor);
    }
}

// The mode switch and, with the mode on, the positions and what is done with them.
class PresetCreatorWidget extends Widget {
    editor = null;
    modeSwitch = null;
    grid = null;
    titleButton = null;
    addButton = null;
    removeButton = null;
    exportButton = null;

    constructor(owner, impulseEditor) {
        Widget.constructor.call(this, owner);
        editor = impulseEditor;
        var creator = this;
        modeSwitch = ImpulseButton(this, "Preset creation", function() : (creator) {
            creator.toggleMode();
        });
        grid = ImpulsePositionGrid(this);
        titleButton = ImpulseButton(this, "Title", function() : (creator) {
            creator.editTitle();
        });
        addButton = ImpulseButton(this, "Add", function() {
            if (hasImpulseModel())
                ::impulse_vm.addPosition();
            updateFromModel();
        });
        removeButton = ImpulseButton(this, "Remove", function() : (creator) {
            creator.removeCurrent();
        });
        exportButton = ImpulseButton(this, "Export", function() : (creator) {
            if (hasImpulseModel() && creator.editor.positionIndex >= 0)
                ::impulse_vm.exportImpulses(creator.editor.positionIndex, creator.editor.currentChannel);
        });
    }

    function resized() {
        modeSwitch.setGeometry(0, 0, width, 24);
        titleButton.setGeometry(width - 50, 30, 50, 20);
        grid.setGeometry(0, 56, width, height - 56 - 30);
        var w = (width - 10) / 3;
        addButton.setGeometry(0, height - 24, w, 22);
        removeButton.setGeometry(w + 5, height - 24, w, 22);
        exportButton.setGeometry(2 * (w + 5), height - 24, w, 22);
    }

    // Turning the mode on asks first; turning it off does not.
    function toggleMode() {
        if (isPresetCreationOn()) {
            setPresetCreation(false);
            return;
        }
        if (hasRootSlot("showYesNoDialog"))
            showYesNoDialog("Preset creation",
                            "Preset creation mode saves the impulse settings with the plug-in's state. Turn it on?",
                            null, function() {
                                setPresetCreation(true);
                            }, function() {});
        else
            setPresetCreation(true);
    }

    function removeCurrent() {
        if (!hasImpulseModel())
            return;
        var index = ::impulse_vm.getCurrentPositionIndex();
        var count = ::impulse_vm.getNumberOfAvailablePositions();
        if (index < 0 || index >= count || count <= 1)
            return;
        ::impulse_vm.removePosition(index);
        var left = ::impulse_vm.getNumberOfAvailablePositions();
        if (::impulse_vm.getCurrentPositionIndex() >= left)
            ::impulse_vm.setCurrentPositionIndex(left - 1);
        updateFromModel();
    }

    function editTitle() {
        if (editor.dto == null || !hasRootSlot("showInputDialog"))
            return;
        var e = editor;
        showInputDialog("Impulse title", "Title", editor.dto.impulseTitle, function(text) : (e) {
            if (e.dto == null)
                return;
            e.dto.impulseTitle = text;
            e.commit();
        });
    }

    function refresh(on) {
        modeSwitch.setChecked(on);
        foreach (w in [grid, titleButton, addButton, removeButton, exportButton])
            w.setVisible(on);
        if (!on)
            grid.releaseKeys();
        update();
    }

    function paint(p) {
        var on = modeSwitch.checked;
        p.setFont("Open Sans");
        p.setTextSize(11);
        p.setColor(secondaryControlColor);
        if (!on) {
            foreach (i, line in wrapWords(kPresetCreationOffHint, 30))
                drawAlignedText(p, line, 0, 34 + i * 16, width, 16, Painter.ALIGN_Left);
            return;
        }
        var title = editor.dto != null ? editor.dto.impulseTitle : "";
        drawAlignedText(p, title != "" ? title : "(untitled)", 0, 30, width - 56, 20, Painter.ALIGN_Left);
    }
}

// A wash over the channel editors while they are read-only; it never takes input. Light enough
// that the small texts under it keep a contrast of 4.5:1 with their ground.
kImpulseReadOnlyShade := 0.25;

class ImpulseReadOnlyShade extends Widget {
    constructor(owner) {
        Widget.constructor.call(this, owner);
        enabled = false;
    }

    function paint(p) {
        fillRect(p, 0, 0, width, height, colorAlpha(mainBGColor, kImpulseReadOnlyShade));
    }
}

class ImpulseEditor extends Widget {
    creator = null;
    shade = null;
    tabs = null;
    inputs = null;
    dto = null;
    positionIndex = -1;
    currentChannel = 0;
    microphoneNames = null;
    outputNames = null;
    inputNames = null;
    // Writes of the record, for whoever wants to count them.
    commits = 0;

    constructor(owner) {
        Widget.constructor.call(this, owner);
        name = "impulseEditor";
        tabs = [];
        inputs = [];
        microphoneNames = [];
        outputNames = [];
        inputNames = [];
        creator = PresetCreatorWidget(this, this);
        shade = ImpulseReadOnlyShade(this);
        ::impulseEditor = this;
        if (hasRootSlot("Notification"))
            observe(scriptNotificationWord(::Notification.ImpulseModelChanged), function() {
                updateFromModel();
            });
    }

    function resized() {
        creator.setGeometry(0, 0, kImpulseCreatorWidth, height);
        var left = kImpulseCreatorWidth + 10;
        foreach (i, t in tabs)
            t.setGeometry(left + i * 64, 0, 60, kImpulseTabHeight);
        foreach (d in inputs)
            d.setGeometry(left, kImpulseTabHeight + 4, width - left, height - kImpulseTabHeight - 4);
        shade.setGeometry(left, kImpulseTabHeight + 4, width - left, height - kImpulseTabHeight - 4);
    }

    function setVisible(on) {
        Widget.setVisible.call(this, on);
        if (on)
            refresh();
        else
            creator.grid.releaseKeys();
    }

    // The channel object of the record, or null.
    function channelRecord(channel) {
        if (dto == null || !("impulses" in dto) || dto.impulses == null || channel >= dto.impulses.len())
            return null;
        return dto.impulses[channel];
    }

    function canEdit() {
        return isPresetCreationOn();
    }

    // One write of the whole record: the edit of one gesture step.
    function commit() {
        if (dto == null || positionIndex < 0 || !hasImpulseModel() || !canEdit())
            return;
        try {
            ::impulse_vm.setPositionDTO(positionIndex, dto);
        } catch (error) {
            // A record the model refuses (a foreign paste) is dropped; the view shows the model again.
            printWarning("The impulse settings were not taken.");
            refresh();
            return;
        }
        commits += 1;
        update();
    }

    function namesChanged(mics, outputs, ins) {
        return mics.len() != microphoneNames.len() || outputs.len() != outputNames.len() ||
               ins.len() != inputNames.len() || joined(mics, ",") != joined(microphoneNames, ",") ||
               joined(outputs, ",") != joined(outputNames, ",") || joined(ins, ",") != joined(inputNames, ",");
    }

    // One tab and one channel editor per input of the record.
    function rebuild(ins) {
        foreach (t in tabs)
            removeChild(t);
        foreach (d in inputs)
            removeChild(d);
        tabs = [];
        inputs = [];
        var e = this;
        foreach (i, name in ins) {
            var channel = i;
            var tab = ImpulseButton(this, "In " + name, function() : (e, channel) {
                e.showChannel(channel);
            });
            tab.checkedColor = primaryControlColor;
            tab.onColor = primaryControlColor;
            tabs.append(tab);
            var decorator = CopyPasteDecorator(this, this, i);
            inputs.append(decorator);
        }
        // The wash stays above the channel editors.
        removeChild(shade);
        addChild(shade);
        resized();
        foreach (d in inputs)
            d.content.rebuild();
        showChannel(min(currentChannel, max(0, inputs.len() - 1)));
    }

    function showChannel(channel) {
        currentChannel = channel;
        foreach (i, t in tabs)
            t.setChecked(i == channel);
        foreach (i, d in inputs)
            d.setVisible(i == channel);
        update();
    }

    // The tab under a point, or -1.
    function tabAt(px, py) {
        foreach (i, t in tabs)
            if (px >= t.x && px < t.x + t.width && py >= t.y && py < t.y + t.height)
                return i;
        return -1;
    }

    // A channel dragged onto another channel's tab takes its settings there.
    function dropData(px, py, node) {
        var i = tabAt(px, py);
        if (i < 0 || !canEdit())
            return false;
        return inputs[i].dropData(0, 0, node);
    }

    function refresh() {
        if (!hasImpulseModel())
            return;
        var on = canEdit();
        creator.refresh(on);
        var mics = [];
        var outputs = [];
        var ins = [];
        // A model without a current position (or a speaker outside the layout) shows nothing.
        try {
            positionIndex = ::impulse_vm.getCurrentPositionIndex();
            var count = ::impulse_vm.getNumberOfAvailablePositions();
            dto = positionIndex >= 0 && positionIndex < count ? ::impulse_vm.getPositionDTO(positionIndex) : null;
            mics = ::impulse_vm.getMicrophoneNames();
            outputs = ::impulse_vm.getOutputSpeakerNames();
            ins = ::impulse_vm.getInputSpeakerNames();
        } catch (error) {
            positionIndex = -1;
            dto = null;
        }
        if (dto != null && dto.impulses != null && dto.impulses.len() < ins.len())
            ins = sliced(ins, 0, dto.impulses.len());
        if (namesChanged(mics, outputs, ins) || inputs.len() != ins.len()) {
            microphoneNames = mics;
            outputNames = outputs;
            inputNames = ins;
            rebuild(ins);
        }
        shade.setVisible(!on);
        foreach (d in inputs) {
            d.enabled = on;
            d.content.refresh();
        }
        update();
    }

    function paint(p) {
        fillRoundRect(p, 0, 0, width, height, 8, mainBGColor);
        fillRect(p, kImpulseCreatorWidth + 4, 0, 1, height, separatorColor);
        if (dto == null) {
            p.setFont("Open Sans");
            p.setTextSize(12);
            p.setColor(secondaryControlColor);
            drawAlignedText(p, "No position selected", kImpulseCreatorWidth + 10, 0, width - kImpulseCreatorWidth - 10,
                            height, Painter.ALIGN_Center);
        }
    }
}

// The "Advanced" switch beside the page buttons: shows the impulse editor in the stage's place.
class AdvanceViewEnabler extends Widget {
    constructor(owner) {
        Widget.constructor.call(this, owner);
        name = "advancedEnabler";
    }

    function mouseDown(px, py, button) {
        return button == 1 ? true : null;
    }

    function mouseUp(px, py, button) {
        if (contains(px, py))
            toggle();
        return true;
    }

    function toggle() {
        data.advancedView = !data.advancedView;
        if (::widget != null)
            ::widget.layoutViews();
        update();
    }

    function paint(p) {
        var on = data.advancedView;
        var knobSize = height - 8;
        var trackWidth = 2 * knobSize + 4;
        var trackX = width - trackWidth;
        p.setFont("Manrope-SemiBold");
        p.setTextSize(12);
        p.setColor(on || hovered ? 0xFFFFFFFF : secondaryControlColor);
        drawAlignedText(p, "Advanced", 0, 0, trackX - 8, height, Painter.ALIGN_Right);
        fillRoundRect(p, trackX, 2, trackWidth, height - 4, (height - 4) / 2,
                      on ? primaryControlColor : lightBGColor);
        p.setAntiAlias(true);
        p.resetPath();
        p.circle(on ? trackX + trackWidth - knobSize / 2 - 4 : trackX + knobSize / 2 + 4, height / 2, knobSize / 2 - 2);
        p.setColor(on ? 0xFFFFFFFF : secondaryControlColor);
        p.fill();
    }
}

advancedEnabler := null;

function createAdvancedEnabler(main) {
    ::advancedEnabler = AdvanceViewEnabler(main);
    return ::advancedEnabler;
}

function createAdvancedView(main) {
    return ImpulseEditor(main);
}
