// A tree of items in a scrolled column: folders open and close, one item is selected, the keys
// Up/Down move the selection, Left closes a folder (or goes to its parent), Right opens it (or goes to
// its first child), Return and a double click activate (a folder toggles).
//
// Nodes are tables made by treeNode: {text, data, children (an array for a folder, null for an
// item), open}; no node points back at its folder, so a tree holds no reference cycle. The rows are widgets made per visible node by the tree's makeItemWidget,
// which a derived tree overrides for rows of its own; rows leave presses to the tree.

function treeNode(text, isFolder, ...) {
    return {text = text, data = vargc > 0 ? vargv[0] : null, children = isFolder ? [] : null, open = false};
}

function treeAddChild(folder, node) {
    folder.children.append(node);
    return node;
}

function treeIsFolder(node) {
    return node.children != null;
}

// The row of one item.
class TreeItemWidget extends Widget {
    tree = null;
    node = null;
    depth = 0;
    textColor = 0xFFBBDAFF;
    selectedColor = 0xFF25334D;
    hoverColor = 0xFF172C42;
    fontName = "Open Sans";
    fontSize = 12.0;

    constructor(owner, ownerTree, itemNode, itemDepth) {
        Widget.constructor.call(this, owner);
        tree = ownerTree;
        node = itemNode;
        depth = itemDepth;
    }

    function isSelected() {
        return tree.selectedNode == node;
    }

    // Where the text starts: the depth's indent and room for the folder arrow.
    function textStart() {
        return 6 + depth * tree.indent + 14;
    }

    function paintBackground(p) {
        if (isSelected())
            fillRect(p, 0, 0, width, height, selectedColor);
        else if (hovered)
            fillRect(p, 0, 0, width, height, hoverColor);
    }

    function paintText(p, text) {
        p.setFont(fontName);
        p.setTextSize(fontSize);
        p.setColor(textColor);
        var x0 = textStart();
        drawAlignedText(p, elideLongText(p, text, width - x0 - 4), x0, 0, width - x0 - 4, height, Painter.ALIGN_Left);
    }

    function paint(p) {
        paintBackground(p);
        paintText(p, node.text);
    }
}

// The row of a folder: an arrow that shows whether it is open.
class SubTreeItemWidget extends TreeItemWidget {
    arrowColor = 0xFF8FA9C8;

    constructor(owner, ownerTree, itemNode, itemDepth) {
        TreeItemWidget.constructor.call(this, owner, ownerTree, itemNode, itemDepth);
    }

    function paintArrow(p) {
        var cx = 6 + depth * tree.indent + 5;
        var cy = height / 2.0;
        p.resetPath();
        if (node.open) {
            p.moveTo(cx - 4, cy - 2);
            p.lineTo(cx + 4, cy - 2);
            p.lineTo(cx, cy + 3);
        } else {
            p.moveTo(cx - 2, cy - 4);
            p.lineTo(cx + 3, cy);
            p.lineTo(cx - 2, cy + 4);
        }
        p.closePath();
        p.setColor(arrowColor);
        p.fill();
    }

    function paint(p) {
        paintBackground(p);
        paintArrow(p);
        paintText(p, node.text);
    }
}

// The column of rows inside the tree's scroll area; it takes the presses the rows leave.
class TreeItemsWidget extends Widget {
    tree = null;
    rows = null;

    constructor(owner, ownerTree) {
        Widget.constructor.call(this, owner);
        tree = ownerTree;
        rows = [];
    }

    function rebuild() {
        foreach (row in rows)
            removeChild(row);
        rows = [];
        foreach (entry in tree.visibleNodes()) {
            var row = tree.makeItemWidget(this, entry[0], entry[1]);
            rows.append(row);
        }
        height = rows.len() * tree.rowHeight;
        placeRows();
        update();
    }

    function placeRows() {
        foreach (i, row in rows)
            row.setGeometry(0, i * tree.rowHeight, width, tree.rowHeight);
    }

    function resized() {
        placeRows();
    }

    function rowAt(py) {
        var i = ::floor(py / tree.rowHeight).tointeger();
        return i >= 0 && i < rows.len() ? rows[i] : null;
    }

    function mouseDown(px, py, button) {
        var row = rowAt(py);
        if (row == null)
            return true;
        tree.rowPressed(row.node, button);
        return true;
    }

    function mouseUp(px, py, button) {
        return true;
    }

    function doubleClick(px, py, button) {
        var row = rowAt(py);
        if (row == null || button != 1)
            return null;
        tree.activate(row.node);
        return true;
    }
}

class TreeWidget extends Widget {
    root = null;
    area = null;
    items = null;
    selectedNode = null;
    rowHeight = 22.0;
    indent = 14.0;
    // A single click activates an item (a folder toggles either way).
    activateOnClick = false;
    // onActivate(node) for items, onSelect(node) for every new selection.
    onActivate = null;
    onSelect = null;
    backgroundColor = 0xFF0A1A2E;

    constructor(owner) {
        Widget.constructor.call(this, owner);
        root = treeNode("", true);
        root.open = true;
        area = ScrollArea(this);
        items = TreeItemsWidget(area, this);
        area.setContent(items);
    }

    function resized() {
        area.setGeometry(0, 0, width, height);
    }

    function setRoot(node) {
        root = node;
        root.open = true;
        var wanted = selectedNode;
        if (wanted != null && findNode(function(n) : (wanted) {
                return n == wanted;
            }) == null)
            selectedNode = null;
        refresh();
    }

    // Rebuilds the rows after a change of the nodes or of what is open.
    function refresh() {
        items.rebuild();
        area.contentChanged();
        update();
    }

    // [node, depth] of every node shown, in order.
    function visibleNodes() {
        var result = [];
        collectVisible(root, -1, result);
        return result;
    }

    function collectVisible(node, depth, result) {
        if (node != root)
            result.append([node, depth]);
        if (treeIsFolder(node) && node.open)
            foreach (child in node.children)
                collectVisible(child, depth + 1, result);
    }

    // The first node (depth first) for which f(node) is true, or null.
    function findNode(f) {
        return findIn(root, f);
    }

    function findIn(node, f) {
        if (node != root && f(node))
            return node;
        if (treeIsFolder(node))
            foreach (child in node.children) {
                var found = findIn(child, f);
                if (found != null)
                    return found;
            }
        return null;
    }

    // The folder holding node (root for the top level), or null when node is not in the tree.
    function parentOf(node) {
        return parentIn(root, node);
    }

    function parentIn(folder, node) {
        foreach (child in folder.children) {
            if (child == node)
                return folder;
            if (treeIsFolder(child)) {
                var found = parentIn(child, node);
                if (found != null)
                    return found;
            }
        }
        return null;
    }

    function makeItemWidget(owner, node, depth) {
        return treeIsFolder(node) ? SubTreeItemWidget(owner, this, node, depth)
                                  : TreeItemWidget(owner, this, node, depth);
    }

    function rowIndexOf(node) {
        foreach (i, row in items.rows)
            if (row.node == node)
                return i;
        return -1;
    }

    function select(node) {
        if (node == selectedNode) {
            scrollToSelection();
            return;
        }
        selectedNode = node;
        // Its folders open so that it shows.
        var up = node != null ? parentOf(node) : null;
        var opened = false;
        while (up != null && up != root) {
            if (!up.open) {
                up.open = true;
                opened = true;
            }
            up = parentOf(up);
        }
        if (opened)
            refresh();
        else
            items.update();
        scrollToSelection();
        if (onSelect != null)
            onSelect(node);
    }

    function scrollToSelection() {
        var i = selectedNode != null ? rowIndexOf(selectedNode) : -1;
        if (i >= 0)
            area.ensureVisible(i * rowHeight, rowHeight);
    }

    function setOpen(node, on) {
        if (!treeIsFolder(node) || node.open == on)
            return;
        node.open = on;
        refresh();
    }

    function activate(node) {
        if (node == null)
            return;
        if (treeIsFolder(node))
            setOpen(node, !node.open);
        else
            itemActivated(node);
    }

    // What activating an item does; derived trees override it or set onActivate.
    function itemActivated(node) {
        if (onActivate != null)
            onActivate(node);
    }

    function rowPressed(node, button) {
        select(node);
        if (button != 1)
            return;
        if (treeIsFolder(node))
            setOpen(node, !node.open);
        else if (activateOnClick)
            itemActivated(node);
    }

    function keyDown(key) {
        var shown = visibleNodes();
        if (shown.len() == 0)
            return false;
        var i = -1;
        foreach (k, entry in shown)
            if (entry[0] == selectedNode)
                i = k;
        var node = selectedNode;
        if (key == "down") {
            select(shown[i < 0 ? 0 : min(i + 1, shown.len() - 1)][0]);
        } else if (key == "up") {
            select(shown[i < 0 ? shown.len() - 1 : max(i - 1, 0)][0]);
        } else if (key == "right") {
            if (node == null)
                select(shown[0][0]);
            else if (treeIsFolder(node) && !node.open)
                setOpen(node, true);
            else if (treeIsFolder(node) && node.children.len() > 0)
                select(node.children[0]);
        } else if (key == "left") {
            if (node == null)
                select(shown[0][0]);
            else if (treeIsFolder(node) && node.open)
                setOpen(node, false);
            else if (parentOf(node) != null && parentOf(node) != root)
                select(parentOf(node));
        } else if (key == "return" || key == "enter") {
            activate(node);
        } else {
            return false;
        }
        return true;
    }

    function paint(p) {
        fillRect(p, 0, 0, width, height, backgroundColor);
    }
}
