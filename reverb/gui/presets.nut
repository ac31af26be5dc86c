// Presets in the header: the current preset's name (a click opens the browser), previous and next
// through every preset, and saving. Presets are plain files without an extension below
// HALVO/Ostrell Tarrow Reverb Vemo/Presets: the system folder holds the factory's ("init" among
// them), the user's folder what the user saved, in folders of their own.

kPresetSubfolder := "HALVO/Ostrell Tarrow Reverb Vemo/Presets";
// The remember-my-choice setting of the delete question.
kPresetDeleteRememberKey := "deletePresetQuestion";
// Editor data that stays as it is when the user loads a preset: how the editor is looked at, not
// what it sounds like.
kViewDataKeys := ["zoom", "abLetter", "meters"];
kPresetBrowserWidth := 320.0;
kPresetBrowserHeight := 420.0;

// The longest preset name (folders included) the editor keeps; a longer one is nobody's path.
kMaxPresetNameLength := 1024;

// The loaded preset, kept with the editor's data so that a reopened session shows it.
data.registerDefault("presetName", "", function(name) {
    // Called with the data object as this: root names need their "::".
    return name.len() <= ::kMaxPresetNameLength;
});
data.registerDefault("presetIsUser", false);

presetStore := null;
presetBrowser := null;
// The browser's open folders ("user:" or "system:" + name), kept from one opening to the next.
presetOpenFolders := {};
presetLoadDepth := 0;
presetKeptViewData := null;

function presetStoreOrNull() {
    if (::presetStore == null && hasRootSlot("Presets")) {
        var store = Presets();
        store.init(kPresetSubfolder);
        ::presetStore = store;
    }
    return ::presetStore;
}

// --- names -------------------------------------------------------------------------------------

function isPresetFolderName(name) {
    return name.len() > 0 && name[name.len() - 1] == '/';
}

function withoutTrailingSlash(name) {
    return isPresetFolderName(name) ? name.slice(0, name.len() - 1) : name;
}

// The last level of a name ("Strings/Warm" -> "Warm", "Strings/" -> "Strings").
function presetBaseName(name) {
    var plain = withoutTrailingSlash(name);
    var cut = lastIndexOf(plain, '/');
    return cut >= 0 ? plain.slice(cut + 1) : plain;
}

// The folder a name lies in, with its "/" ("Strings/Warm" -> "Strings/", "Warm" -> "").
function presetFolderOf(name) {
    var plain = withoutTrailingSlash(name);
    var cut = lastIndexOf(plain, '/');
    return cut >= 0 ? plain.slice(0, cut + 1) : "";
}

// Dot files (a file manager's leftovers) are nobody's presets.
function isHiddenPresetEntry(name) {
    var plain = withoutTrailingSlash(name);
    return plain.len() == 0 || plain[0] == '.' || plain.find("/.") != null;
}

// A name for a new preset or folder: a valid file name that does not hide itself.
function isValidPresetName(name) {
    return isValidFileName(name) && name[0] != '.';
}

// The store's sorted listing of one folder, folders with a "/" at their end, hidden entries left out.
function presetListing(system) {
    var store = presetStoreOrNull();
    if (store == null)
        return [];
    var names = [];
    try {
        names = system ? store.systemPresets() : store.userPresets();
    } catch (error) {
        printWarning("presets: " + error);
        return [];
    }
    var result = [];
    foreach (name in names)
        if (!isHiddenPresetEntry(name))
            result.append(name);
    return result;
}

function userPresetExists(name) {
    return indexOf(presetListing(false), name) >= 0;
}

// Every preset in the order previous/next step through: the system's, then the user's.
function presetSequence() {
    var sequence = [];
    foreach (system in [true, false])
        foreach (name in presetListing(system))
            if (!isPresetFolderName(name))
                sequence.append({name = name, user = !system});
    return sequence;
}

// Until the user loads a preset, an instance runs what the init preset set up, and says so. The
// name stays after edits: it tells where the sound started.
kStartPresetName := "init";

function currentPresetText() {
    return data.presetName == "" ? kStartPresetName : presetBaseName(data.presetName);
}

// --- loading -----------------------------------------------------------------------------------

// A load the user asked for in the editor: the editor data that the load brings keeps the view
// settings the user has now (a preset does not resize the window or flip the A/B letter).
function startLoadingDataFromGui() {
    if (::presetLoadDepth == 0) {
        var kept = {};
        foreach (key in kViewDataKeys)
            if (key in data.defaults)
                kept[key] := data[key];
        ::presetKeptViewData = kept;
    }
    ::presetLoadDepth = presetLoadDepth + 1;
}

function endLoadingDataFromGui() {
    if (::presetLoadDepth <= 0)
        return;
    ::presetLoadDepth = presetLoadDepth - 1;
    if (::presetLoadDepth > 0 || ::presetKeptViewData == null)
        return;
    var changed = false;
    foreach (key, value in ::presetKeptViewData) {
        if (data[key] != value) {
            data[key] = value;
            changed = true;
        }
    }
    ::presetKeptViewData = null;
    // Inside an input event the views follow on the next tick anyway; outside one they have
    // already followed the loaded values.
    if (changed && ::inputDepth == 0 && hasRootSlot("applyLoadedData"))
        applyLoadedData();
}

// Loads a preset of the system (isUser false) or the user's folder; true when the plug-in took it.
function loadPreset(name, isUser) {
    var store = presetStoreOrNull();
    if (store == null || !hasRootSlot("load"))
        return false;
    var loaded = false;
    startLoadingDataFromGui();
    try {
        // The store's blob lives until its next call: straight into the plug-in.
        var blob = isUser ? store.loadUserPreset(name) : store.loadSystemPreset(name);
        loaded = ::load(blob) == true;
    } catch (error) {
        printWarning("presets: loading " + name + ": " + error);
    }
    endLoadingDataFromGui();
    if (loaded) {
        data.presetName = name;
        data.presetIsUser = isUser;
    } else {
        presetMessage("Load Preset", "The preset \"" + presetBaseName(name) + "\" could not be loaded.");
    }
    presetsChanged();
    return loaded;
}

// Steps delta presets through presetSequence from the current one, around at the ends.
function stepPreset(delta) {
    var sequence = presetSequence();
    if (sequence.len() == 0)
        return false;
    var at = -1;
    foreach (i, entry in sequence)
        if (entry.name == data.presetName && entry.user == data.presetIsUser)
            at = i;
    var next = at < 0 ? (delta > 0 ? 0 : sequence.len() - 1) : (at + delta + sequence.len()) % sequence.len();
    return loadPreset(sequence[next].name, sequence[next].user);
}

// --- saving, renaming, deleting, folders -------------------------------------------------------

function presetMessage(title, text) {
    if (hasRootSlot("showMessage"))
        showMessage(title, text);
    else
        printWarning(title + ": " + text);
}

// Asks yes or no; without the dialogs it goes ahead.
function presetQuestion(title, text, rememberKey, onYes) {
    if (hasRootSlot("showYesNoDialog"))
        showYesNoDialog(title, text, rememberKey, onYes, null);
    else
        onYes();
}

// The current state as the user preset fullName (folders with "/"); true when written.
function writeUserPreset(fullName) {
    var store = presetStoreOrNull();
    if (store == null || !hasRootSlot("save"))
        return false;
    var oldName = data.presetName;
    var oldIsUser = data.presetIsUser;
    // The preset carries its own name in the editor data it saves.
    data.presetName = fullName;
    data.presetIsUser = true;
    var saved = false;
    try {
        saved = store.savePreset(fullName, ::save()) == true;
    } catch (error) {
        printWarning("presets: saving " + fullName + ": " + error);
    }
    if (!saved) {
        data.presetName = oldName;
        data.presetIsUser = oldIsUser;
        presetMessage("Save Preset", "The preset \"" + presetBaseName(fullName) + "\" could not be saved.");
    }
    presetsChanged();
    return saved;
}

// What the name dialog's OK does: folder + name checked, an existing preset replaced after a yes.
// Returns false when the name was refused.
function savePresetNamed(folder, name) {
    if (!isValidPresetName(name)) {
        presetMessage("Save Preset", "\"" + name + "\" is not a valid preset name.");
        return false;
    }
    var fullName = folder + name;
    if (userPresetExists(fullName + "/")) {
        presetMessage("Save Preset", "A folder named \"" + name + "\" is already there.");
        return false;
    }
    if (userPresetExists(fullName)) {
        presetQuestion("Save Preset", "The preset \"" + name + "\" exists. Replace it?", null, function() : (fullName) {
            writeUserPreset(fullName);
        });
        return true;
    }
    writeUserPreset(fullName);
    return true;
}

// Saving offers the current user preset's name, in its folder (or in `folder` when given).
function promptSavePreset(...) {
    var folder = vargc > 0 ? vargv[0] : (data.presetIsUser ? presetFolderOf(data.presetName) : "");
    var initial = data.presetIsUser && presetFolderOf(data.presetName) == folder ? presetBaseName(data.presetName) : "";
    if (!hasRootSlot("showInputDialog"))
        return null;
    return showInputDialog("Save Preset", "Preset name", initial, function(text) : (folder) {
        savePresetNamed(folder, text);
    }, ::isValidPresetName);
}

// Renames a user preset or folder (name as listed) within its folder; false when refused.
function renameUserPreset(name, newBase) {
    var store = presetStoreOrNull();
    if (store == null)
        return false;
    if (!isValidPresetName(newBase)) {
        presetMessage("Rename", "\"" + newBase + "\" is not a valid name.");
        return false;
    }
    var isFolder = isPresetFolderName(name);
    var oldPlain = withoutTrailingSlash(name);
    var newPlain = presetFolderOf(name) + newBase;
    if (newPlain == oldPlain)
        return true;
    if (userPresetExists(newPlain) || userPresetExists(newPlain + "/")) {
        presetMessage("Rename", "\"" + newBase + "\" is already there.");
        return false;
    }
    var renamed = false;
    try {
        renamed = store.rename(oldPlain, newPlain) == true;
    } catch (error) {
        printWarning("presets: renaming " + name + ": " + error);
    }
    if (!renamed) {
        presetMessage("Rename", "\"" + presetBaseName(name) + "\" could not be renamed.");
        return false;
    }
    // The loaded preset keeps its place in the list under its new name.
    if (data.presetIsUser) {
        var current = data.presetName;
        if (!isFolder && current == oldPlain)
            data.presetName = newPlain;
        else if (isFolder && current.find(oldPlain + "/") == 0)
            data.presetName = newPlain + "/" + current.slice(oldPlain.len() + 1);
    }
    presetsChanged();
    return true;
}

function promptRenamePreset(name) {
    if (!hasRootSlot("showInputDialog"))
        return null;
    return showInputDialog("Rename", "New name", presetBaseName(name), function(text) : (name) {
        renameUserPreset(name, text);
    }, ::isValidPresetName);
}

// Deletes a user preset or a folder with everything in it (name as listed).
function deleteUserPreset(name) {
    var store = presetStoreOrNull();
    if (store == null)
        return false;
    var deleted = false;
    try {
        deleted = store.deletePreset(withoutTrailingSlash(name)) == true;
    } catch (error) {
        printWarning("presets: deleting " + name + ": " + error);
    }
    if (!deleted)
        presetMessage("Delete", "\"" + presetBaseName(name) + "\" could not be deleted.");
    presetsChanged();
    return deleted;
}

function promptDeletePreset(name) {
    var what = isPresetFolderName(name) ? "the folder \"" + presetBaseName(name) + "\" and everything in it"
                                        : "the preset \"" + presetBaseName(name) + "\"";
    presetQuestion("Delete", "Delete " + what + "?", kPresetDeleteRememberKey, function() : (name) {
        deleteUserPreset(name);
    });
}

// A new user folder inside parentFolder ("" or a folder name with "/"); false when refused.
function createUserPresetFolder(parentFolder, folderName) {
    var store = presetStoreOrNull();
    if (store == null)
        return false;
    if (!isValidPresetName(folderName)) {
        presetMessage("New Folder", "\"" + folderName + "\" is not a valid folder name.");
        return false;
    }
    var fullName = parentFolder + folderName;
    if (userPresetExists(fullName) || userPresetExists(fullName + "/")) {
        presetMessage("New Folder", "\"" + folderName + "\" is already there.");
        return false;
    }
    var made = false;
    try {
        made = store.createFolder(fullName) == true;
    } catch (error) {
        printWarning("presets: new folder " + fullName + ": " + error);
    }
    presetsChanged();
    return made;
}

function promptNewPresetFolder(parentFolder) {
    if (!hasRootSlot("showInputDialog"))
        return null;
    return showInputDialog("New Folder", "Folder name", "", function(text) : (parentFolder) {
        createUserPresetFolder(parentFolder, text);
    }, ::isValidPresetName);
}

// The header and an open browser show the store and the loaded preset as they are now.
function presetsChanged() {
    if (::presetBrowser != null)
        ::presetBrowser.reload();
    if (hasRootSlot("pluginWidget") && ::pluginWidget != null)
        ::pluginWidget.titleWidget.update();
}

// --- the browser -------------------------------------------------------------------------------

// One row of the browser: a folder (an arrow and a folder icon) or a preset; the loaded preset
// is marked. Presses go on to the tree.
class PresetBrowserItemButton extends Widget {
    tree = null;
    node = null;
    depth = 0;
    fontName = "Open Sans";
    fontSize = 12.0;
    textColor = 0xFFBBDAFF;
    headingColor = 0xFF8FA9C8;

    constructor(owner, ownerTree, itemNode, itemDepth) {
        Widget.constructor.call(this, owner);
        tree = ownerTree;
        node = itemNode;
        depth = itemDepth;
    }

    function isCurrent() {
        var d = node.data;
        return d != null && !d.folder && d.name == data.presetName && d.user == data.presetIsUser;
    }

    function paint(p) {
        if (tree.selectedNode == node)
            fillRect(p, 0, 0, width, height, 0xFF25334D);
        else if (hovered)
            fillRect(p, 0, 0, width, height, 0xFF172C42);
        var x0 = 6 + depth * tree.indent;
        var cy = height / 2.0;
        var folder = treeIsFolder(node);
        if (folder) {
            p.resetPath();
            if (node.open) {
                p.moveTo(x0 + 1, cy - 2);
                p.lineTo(x0 + 9, cy - 2);
                p.lineTo(x0 + 5, cy + 3);
            } else {
                p.moveTo(x0 + 3, cy - 4);
                p.lineTo(x0 + 8, cy);
                p.lineTo(x0 + 3, cy + 4);
            }
            p.closePath();
            p.setColor(headingColor);
            p.fill();
        }
        x0 += 14;
        var heading = node.data == null;
        if (folder && !heading && hasRootSlot("SVGCache") && SVGCache.contains("folder")) {
            p.drawSVGRect(SVGCache.get("folder"), x0, cy - 7, 14, 14);
            x0 += 18;
        }
        if (isCurrent())
            fillRoundRect(p, x0, cy - 3, 6, 6, 3, primaryControlColor);
        if (isCurrent())
            x0 += 10;
        p.setFont(heading ? "Open Sans Semibold" : fontName);
        p.setTextSize(fontSize);
        p.setColor(isCurrent() ? 0xFFFFFFFF : (heading ? headingColor : textColor));
        drawAlignedText(p, elideLongText(p, node.text, width - x0 - 4), x0, 0, width - x0 - 4, height,
                        Painter.ALIGN_Left);
    }
}

// The drop-down under the header's preset name: the factory's presets and the user's presets with
// their folders. A click on a preset loads it and closes the browser; the buttons below (and a
// right click) rename, delete and make folders. A press outside or Escape closes it.
class PresetBrowser extends TreeWidget {
    footer = null;
    newFolderButton = null;
    renameButton = null;
    deleteButton = null;
    saveHereButton = null;
    systemFolder = null;
    userFolder = null;
    footerHeight = 34.0;

    constructor(owner) {
        TreeWidget.constructor.call(this, owner);
        name = "presetBrowser";
        activateOnClick = true;
        rowHeight = 22.0;
        footer = Widget(this);
        newFolderButton = Button(footer, "New Folder", function() {
            ::presetBrowser.newFolder();
        });
        renameButton = Button(footer, "Rename", function() {
            ::presetBrowser.renameSelected();
        });
        deleteButton = Button(footer, "Delete", function() {
            ::presetBrowser.deleteSelected();
        });
        saveHereButton = Button(footer, "Save", function() {
            ::presetBrowser.saveHere();
        });
        reload();
    }

    function resized() {
        area.setGeometry(1, 1, width - 2, height - footerHeight - 2);
        footer.setGeometry(0, height - footerHeight, width, footerHeight);
        var bw = (width - 5 * 6) / 4.0;
        foreach (i, b in [saveHereButton, newFolderButton, renameButton, deleteButton])
            b.setGeometry(6 + i * (bw + 6), 5, bw, footerHeight - 10);
    }

    // The tree again from the store, keeping what was open and selected.
    function reload() {
        var openFolders = clone ::presetOpenFolders;
        if (root != null)
            collectOpen(root, openFolders);
        var selectedKey = selectedNode != null ? nodeKey(selectedNode) : null;
        var top = treeNode("", true);
        systemFolder = treeAddChild(top, treeNode("Factory Presets", true));
        systemFolder.open = true;
        userFolder = treeAddChild(top, treeNode("User Presets", true));
        userFolder.open = true;
        fillFolder(systemFolder, presetListing(true), false, openFolders);
        fillFolder(userFolder, presetListing(false), true, openFolders);
        selectedNode = null;
        root = top;
        root.open = true;
        var self = this;
        if (selectedKey != null)
            selectedNode = findNode(function(n) : (self, selectedKey) {
                return self.nodeKey(n) == selectedKey;
            });
        if (selectedNode == null) {
            selectedNode = findNode(function(n) {
                var d = n.data;
                return d != null && !d.folder && d.name == data.presetName && d.user == data.presetIsUser;
            });
            // The loaded preset shows, whatever folders hold it.
            for (var up = selectedNode != null ? parentOf(selectedNode) : null; up != null && up != root;
                 up = parentOf(up))
                up.open = true;
        }
        refresh();
        scrollToSelection();
        updateButtons();
    }

    function select(node) {
        TreeWidget.select.call(this, node);
        updateButtons();
    }

    // Rename and Delete are for the user's own entries only.
    function updateButtons() {
        var own = selectedUserEntry() != null;
        foreach (b in [renameButton, deleteButton]) {
            if (b.enabled == own)
                continue;
            b.enabled = own;
            b.textColor = own ? 0xFFBBDAFF : 0x66BBDAFF;
            b.update();
        }
    }

    function rememberOpenFolders() {
        var openFolders = {};
        collectOpen(root, openFolders);
        ::presetOpenFolders = openFolders;
    }

    function nodeKey(node) {
        if (node == systemFolder)
            return "system:";
        if (node == userFolder)
            return "user:";
        return node.data == null ? null : (node.data.user ? "user:" : "system:") + node.data.name;
    }

    function collectOpen(node, result) {
        if (!treeIsFolder(node))
            return;
        if (node.data != null && node.open)
            result[(node.data.user ? "user:" : "system:") + node.data.name] := true;
        foreach (child in node.children)
            collectOpen(child, result);
    }

    // Entries of a sorted listing under their folders (a folder is listed before what it holds).
    function fillFolder(top, names, isUser, openFolders) {
        var folders = {};
        foreach (entry in names) {
            var isFolder = isPresetFolderName(entry);
            var folderKey = presetFolderOf(entry);
            var holder = folderKey in folders ? folders[folderKey] : top;
            var node = treeAddChild(holder, treeNode(presetBaseName(entry), isFolder,
                                                     {name = entry, user = isUser, folder = isFolder}));
            if (isFolder) {
                folders[entry] := node;
                node.open = ((isUser ? "user:" : "system:") + entry) in openFolders;
            }
        }
    }

    function makeItemWidget(owner, node, depth) {
        return PresetBrowserItemButton(owner, this, node, depth);
    }

    function itemActivated(node) {
        var d = node.data;
        if (d == null || d.folder)
            return;
        close();
        loadPreset(d.name, d.user);
    }

    // The user's folder a new preset or folder goes to: the selected one (or the selected
    // preset's), else the top of the user's presets.
    function targetFolder() {
        var d = selectedNode != null ? selectedNode.data : null;
        if (d == null || !d.user)
            return "";
        return d.folder ? d.name : presetFolderOf(d.name);
    }

    function selectedUserEntry() {
        var d = selectedNode != null ? selectedNode.data : null;
        return d != null && d.user ? d.name : null;
    }

    function saveHere() {
        promptSavePreset(targetFolder());
    }

    function newFolder() {
        promptNewPresetFolder(targetFolder());
    }

    function renameSelected() {
        var entry = selectedUserEntry();
        if (entry != null)
            promptRenamePreset(entry);
    }

    function deleteSelected() {
        var entry = selectedUserEntry();
        if (entry != null)
            promptDeletePreset(entry);
    }

    function rowPressed(node, button) {
        TreeWidget.rowPressed.call(this, node, button);
        if (button == 2)
            showContextMenu(node);
    }

    function showContextMenu(node) {
        if (!hasRootSlot("showPopupMenu") || !hasRootSlot("MenuItem"))
            return;
        var d = node.data;
        var self = this;
        var entries = [];
        if (d != null && !d.folder)
            entries.append(MenuItem("Load", function() : (d) {
                ::closePresetBrowser();
                loadPreset(d.name, d.user);
            }));
        if (node == userFolder || (d != null && d.user)) {
            entries.append(MenuItem("Save Preset Here", function() : (self) {
                self.saveHere();
            }));
            entries.append(MenuItem("New Folder", function() : (self) {
                self.newFolder();
            }));
        }
        if (d != null && d.user) {
            entries.append(null);
            entries.append(MenuItem("Rename", function() : (self) {
                self.renameSelected();
            }));
            entries.append(MenuItem("Delete", function() : (self) {
                self.deleteSelected();
            }));
        }
        if (entries.len() == 0)
            return;
        var origin = belowRow(rowIndexOf(node));
        showPopupMenu(this, entries, origin[0], origin[1]);
    }

    // A point below the middle of a row, in this widget's frame.
    function belowRow(row) {
        var p = items.mapTo(this, width / 2.0, (row + 1) * rowHeight);
        return [p[0], min(p[1], height - footerHeight)];
    }

    // Presses outside the browser close it (it is the modal widget while open).
    function mouseDown(px, py, button) {
        if (!contains(px, py))
            close();
        return true;
    }

    function mouseUp(px, py, button) {
        return true;
    }

    function keyDown(key) {
        if (key == "escape") {
            close();
            return true;
        }
        if (key == "delete" || key == "backspace") {
            deleteSelected();
            return true;
        }
        return TreeWidget.keyDown.call(this, key);
    }

    function close() {
        closePresetBrowser();
    }

    function paint(p) {
        fillRoundRect(p, 0, 0, width, height, 4, 0xFF0A1A2E);
        strokeRoundRect(p, 0.5, 0.5, width - 1, height - 1, 4, 1, separatorColor);
        fillRect(p, 0, height - footerHeight, width, 1, separatorColor);
    }
}

function isPresetBrowserOpen() {
    return ::presetBrowser != null;
}

// The browser drops down below the preset name, over the window, as its modal layer.
function openPresetBrowser() {
    if (::presetBrowser != null || !hasRootSlot("pluginWidget") || ::pluginWidget == null)
        return ::presetBrowser;
    var win = ::pluginWidget;
    var browser = PresetBrowser(win);
    ::presetBrowser = browser;
    var h = min(kPresetBrowserHeight, win.height - 60);
    browser.setGeometry(kHeaderPresetRect[0], kHeaderPresetRect[1] + kHeaderPresetRect[3] + 4, kPresetBrowserWidth, h);
    browser.reload();
    ::modalWidget.append(browser);
    ::keyGrabber.append(browser);
    return browser;
}

function closePresetBrowser() {
    var browser = ::presetBrowser;
    if (browser == null)
        return;
    ::presetBrowser = null;
    browser.rememberOpenFolders();
    foreach (stack in [::modalWidget, ::keyGrabber]) {
        var i = indexOf(stack, browser);
        if (i >= 0)
            stack.remove(i);
    }
    if (browser.parentWidget != null)
        browser.parentWidget.removeChild(browser);
}

// --- the header items --------------------------------------------------------------------------

// The loaded preset's name; a click opens (or closes) the browser.
class PresetButton extends Widget {
    shownText = "";
    fontName = "Manrope-SemiBold";
    fontSize = 13.0;

    constructor(owner) {
        Widget.constructor.call(this, owner);
        name = "presetButton";
        shownText = currentPresetText();
        enableTick(this);
    }

    // A load by the host changes the name too.
    function tick() {
        var text = currentPresetText();
        if (text != shownText) {
            shownText = text;
            update();
        }
    }

    function mouseDown(px, py, button) {
        return button == 1 ? true : null;
    }

    function mouseUp(px, py, button) {
        if (!contains(px, py))
            return true;
        if (isPresetBrowserOpen())
            closePresetBrowser();
        else
            openPresetBrowser();
        return true;
    }

    function paint(p) {
        shownText = currentPresetText();
        var background = hovered || isPresetBrowserOpen() ? 0xFF25334D : 0xFF172C42;
        fillRoundRect(p, 0, 0, width, height, 4, background);
        p.setFont(fontName);
        p.setTextSize(fontSize);
        p.setColor(data.presetName == "" ? 0xFF8FA9C8 : 0xFFFFFFFF);
        drawAlignedText(p, elideLongText(p, shownText, width - 34), 12, 0, width - 34, height, Painter.ALIGN_Left);
        // The drop-down's arrow.
        var cx = width - 14;
        var cy = height / 2.0;
        p.resetPath();
        p.moveTo(cx - 4, cy - 2);
        p.lineTo(cx + 4, cy - 2);
        p.lineTo(cx, cy + 3);
        p.closePath();
        p.setColor(0xFFBBDAFF);
        p.fill();
    }
}

// Saves the current state as a user preset under a name the user gives.
class PresetSaveButton extends Widget {
    constructor(owner) {
        Widget.constructor.call(this, owner);
        name = "presetSaveButton";
    }

    function mouseDown(px, py, button) {
        return button == 1 ? true : null;
    }

    function mouseUp(px, py, button) {
        if (contains(px, py))
            promptSavePreset();
        return true;
    }

    function paint(p) {
        var background = pressed ? 0xFF0F1E33 : (hovered ? 0xFF25334D : 0xFF172C42);
        fillRoundRect(p, 0, 0, width, height, 4, background);
        var icon = hasRootSlot("SVGCache") && SVGCache.contains("save") ? SVGCache.get("save") : null;
        var s = min(width, height) - 10;
        if (icon != null)
            p.drawSVGRect(icon, (width - s) / 2.0, (height - s) / 2.0, s, s);
    }
}

presetButton := null;
presetPrevButton := null;
presetNextButton := null;
presetSaveButton := null;

// The header's preset items inside kHeaderPresetRect: previous, the name, next, save.
function createPresetHeaderItems(title) {
    var x0 = kHeaderPresetRect[0];
    var y0 = kHeaderPresetRect[1];
    var h = kHeaderPresetRect[3];
    var stepY = y0 + (h - 26) / 2.0;
    ::presetPrevButton = NextPrevButton(title, false, function() {
        stepPreset(-1);
    });
    ::presetPrevButton.setGeometry(x0, stepY, 26, 26);
    ::presetButton = PresetButton(title);
    ::presetButton.setGeometry(x0 + 30, y0 + 2, 220, h - 4);
    ::presetNextButton = NextPrevButton(title, true, function() {
        stepPreset(1);
    });
    ::presetNextButton.setGeometry(x0 + 254, stepY, 26, 26);
    ::presetSaveButton = PresetSaveButton(title);
    ::presetSaveButton.setGeometry(x0 + 284, y0 + 2, kHeaderPresetRect[2] - 284, h - 4);
    return [::presetPrevButton, ::presetButton, ::presetNextButton, ::presetSaveButton];
}
