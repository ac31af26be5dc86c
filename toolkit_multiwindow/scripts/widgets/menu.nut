// Popup menus. showPopupMenu opens a menu over the anchor's window as a modal layer: presses outside
// every open menu close them, the keys go to the deepest open menu (Up/Down move, Return picks or
// opens a sub-menu, Right/Left open and close sub-menus, Escape closes one level).

// An entry: a text and the function a pick calls (without arguments).
class MenuItem extends Object {
    text = "";
    onSelect = null;
    enabled = true;
    checked = false;
    // An SVG drawn in the check column, or null.
    icon = null;

    constructor(itemText, ...) {
        Object.constructor.call(this);
        text = itemText == null ? "" : itemText.tostring();
        onSelect = vargc > 0 ? vargv[0] : null;
    }

    function isCheckable() {
        return false;
    }

    function subItems() {
        return null;
    }

    function select() {
        if (onSelect != null)
            onSelect();
    }
}

class CheckableMenuItem extends MenuItem {
    constructor(itemText, isChecked, ...) {
        MenuItem.constructor.call(this, itemText, vargc > 0 ? vargv[0] : null);
        checked = isChecked == true;
    }

    function isCheckable() {
        return true;
    }
}

class SubMenuItem extends MenuItem {
    items = null;

    constructor(itemText, menuItems) {
        MenuItem.constructor.call(this, itemText, null);
        items = menuItems != null ? menuItems : [];
    }

    function subItems() {
        return items;
    }
}

// The layers open now, the last one on top.
openMenuLayers := [];

// The modal layer over a whole window that holds the open menus (the root one first) and paints
// their drop shadows. A press that no menu takes closes them all.
class MenuShadow extends Widget {
    menus = null;
    style = null;
    onClose = null;
    closed = false;

    constructor(win, menuStyle) {
        Widget.constructor.call(this, win);
        name = "menuLayer";
        menus = [];
        style = menuStyle;
        setGeometry(0, 0, win.width, win.height);
        ::modalWidget.append(this);
        ::keyGrabber.append(this);
        ::openMenuLayers.append(this);
    }

    function topMenu() {
        return menus.len() > 0 ? menus.top() : null;
    }

    // Closes the menus after `menu` (its sub-menus).
    function closeAfter(menu) {
        var i = indexOf(menus, menu);
        if (i < 0)
            return;
        while (menus.len() > i + 1) {
            var m = menus.pop();
            removeChild(m);
        }
        menu.subMenu = null;
        update();
    }

    function close() {
        if (closed)
            return;
        closed = true;
        foreach (stack in [::modalWidget, ::keyGrabber, ::openMenuLayers]) {
            var i = lastIndexOf(stack, this);
            if (i >= 0)
                stack.remove(i);
        }
        var win = windowWidget();
        if (win != null && win.hoverWidget != null) {
            win.hoverWidget.setHovered(false);
            win.hoverWidget = null;
        }
        if (parentWidget != null)
            parentWidget.removeChild(this);
        if (onClose != null)
            onClose();
    }

    // Closes everything first: the pick may open a dialog or another menu.
    function pick(item) {
        close();
        item.select();
    }

    function mouseDown(px, py, button) {
        close();
        return true;
    }

    function mouseUp(px, py, button) {
        return true;
    }

    function mouseWheel(px, py, dx, dy) {
        return true;
    }

    function keyDown(key) {
        var menu = topMenu();
        if (menu == null) {
            close();
            return false;
        }
        return menu.menuKey(key);
    }

    function paint(p) {
        foreach (m in menus)
            fillRoundRect(p, m.x + style.shadowOffset, m.y + style.shadowOffset, m.width, m.height,
                          style.radius, style.shadowColor);
    }
}

// One menu of rows. Its geometry is in the layer's (the window's) units.
class Menu extends Widget {
    items = null;
    style = null;
    layer = null;
    parentMenu = null;
    subMenu = null;
    subMenuIndex = -1;
    hoverIndex = -1;
    pressIndex = -1;
    rowTops = null;
    // A menu taller than the window scrolls (wheel, keys): its full height and how far it is down.
    contentHeight = 0.0;
    scrollOffset = 0.0;

    constructor(menuLayer, menuItems, menuStyle, parentOfMenu) {
        Widget.constructor.call(this, menuLayer);
        name = "menu";
        layer = menuLayer;
        items = menuItems;
        style = menuStyle;
        parentMenu = parentOfMenu;
        layer.menus.append(this);
        var size = measure();
        contentHeight = size[1];
        setGeometry(0, 0, size[0], min(contentHeight, layer.height));
    }

    function hasChecks() {
        foreach (item in items)
            if (item != null && (item.isCheckable() || item.icon != null))
                return true;
        return false;
    }

    // Row tops and the size the items need.
    function measure() {
        rowTops = [];
        var y = style.paddingTop;
        var textWidth = 0.0;
        var anySub = false;
        foreach (item in items) {
            rowTops.append(y);
            if (item == null) {
                y += style.separatorHeight;
                continue;
            }
            y += style.itemHeight;
            textWidth = max(textWidth, measureTextWidth(style.fontName, style.fontSize, item.text));
            if (item.subItems() != null)
                anySub = true;
        }
        rowTops.append(y);
        var w = style.paddingLeft + style.checkWidth + textWidth + style.paddingRight;
        if (anySub)
            w += style.arrowWidth;
        return [max(style.minWidth, ::ceil(w)), y + style.paddingBottom];
    }

    function rowAt(px, py) {
        if (px < 0 || px >= width || py < 0 || py >= height)
            return -1;
        py += scrollOffset;
        for (var i = 0; i < items.len(); ++i)
            if (py >= rowTops[i] && py < rowTops[i + 1])
                return i;
        return -1;
    }

    function isSelectable(i) {
        return i >= 0 && i < items.len() && items[i] != null && items[i].enabled;
    }

    function setHoverIndex(i) {
        if (i == hoverIndex)
            return;
        hoverIndex = i;
        if (i >= 0)
            scrollToRow(i);
        update();
    }

    function maxScroll() {
        return max(0.0, contentHeight - height);
    }

    function setScrollOffset(offset) {
        offset = clamp(offset, 0.0, maxScroll());
        if (offset == scrollOffset)
            return;
        scrollOffset = offset;
        closeSubMenu();
        update();
    }

    function scrollToRow(i) {
        if (rowTops[i] - scrollOffset < style.paddingTop)
            setScrollOffset(rowTops[i] - style.paddingTop);
        else if (rowTops[i + 1] - scrollOffset > height - style.paddingBottom)
            setScrollOffset(rowTops[i + 1] + style.paddingBottom - height);
    }

    function mouseWheel(px, py, dx, dy) {
        if (dy != 0 && maxScroll() > 0)
            setScrollOffset(scrollOffset - dy * style.itemHeight * 3);
        return true;
    }

    // Places the menu at a point of the window, moved inside the window where it would stick out.
    function placeAt(wx, wy) {
        var limitW = layer.width;
        var limitH = layer.height;
        var nx = wx;
        var ny = wy;
        if (nx + width > limitW)
            nx = limitW - width;
        if (ny + height > limitH)
            ny = limitH - height;
        setGeometry(max(0, nx), max(0, ny), width, height);
    }

    function openSubMenu(i) {
        if (subMenuIndex == i && subMenu != null)
            return subMenu;
        closeSubMenu();
        var item = items[i];
        subMenu = Menu(layer, item.subItems(), style, this);
        subMenuIndex = i;
        // To the right of this menu, to the left where the window ends.
        var sx = x + width - 2;
        if (sx + subMenu.width > layer.width)
            sx = x - subMenu.width + 2;
        subMenu.placeAt(max(0, sx), y + rowTops[i] - scrollOffset - style.paddingTop);
        layer.update();
        return subMenu;
    }

    function closeSubMenu() {
        if (subMenu == null)
            return;
        layer.closeAfter(this);
        subMenu = null;
        subMenuIndex = -1;
    }

    function activate(i) {
        if (!isSelectable(i))
            return;
        setHoverIndex(i);
        var item = items[i];
        if (item.subItems() != null) {
            var sub = openSubMenu(i);
            sub.setHoverIndex(sub.nextSelectable(-1, 1));
            return;
        }
        layer.pick(item);
    }

    // The next selectable row from `from` in a direction, wrapping; -1 when there is none.
    function nextSelectable(from, direction) {
        var count = items.len();
        var i = from;
        for (var n = 0; n < count; ++n) {
            i += direction;
            if (i < 0)
                i = count - 1;
            if (i >= count)
                i = 0;
            if (isSelectable(i))
                return i;
        }
        return -1;
    }

    function menuKey(key) {
        if (key == "down" || key == "up") {
            setHoverIndex(nextSelectable(hoverIndex, key == "down" ? 1 : -1));
            return true;
        }
        if (key == "home") {
            setHoverIndex(nextSelectable(-1, 1));
            return true;
        }
        if (key == "end") {
            setHoverIndex(nextSelectable(items.len(), -1));
            return true;
        }
        if (key == "return" || key == "enter" || key == "space") {
            activate(hoverIndex);
            return true;
        }
        if (key == "right") {
            if (isSelectable(hoverIndex) && items[hoverIndex].subItems() != null)
                activate(hoverIndex);
            return true;
        }
        if (key == "left" || key == "escape") {
            if (parentMenu != null)
                parentMenu.closeSubMenu();
            else if (key == "escape")
                layer.close();
            return true;
        }
        return true;
    }

    function mouseMove(px, py) {
        var i = rowAt(px, py);
        if (!isSelectable(i)) {
            if (subMenu == null)
                setHoverIndex(-1);
            return true;
        }
        setHoverIndex(i);
        if (items[i].subItems() != null)
            openSubMenu(i);
        else
            closeSubMenu();
        return true;
    }

    function mouseExit() {
        if (subMenu == null)
            setHoverIndex(-1);
    }

    function mouseDown(px, py, button) {
        pressIndex = rowAt(px, py);
        return true;
    }

    function mouseDrag(px, py) {
        return mouseMove(px, py);
    }

    function mouseUp(px, py, button) {
        var i = rowAt(px, py);
        var pressed = pressIndex;
        pressIndex = -1;
        if (i >= 0 && (pressed == i || pressed < 0))
            activate(i);
        return true;
    }

    function doubleClick(px, py, button) {
        return null;
    }

    function paintCheck(p, cx, cy, color) {
        p.setAntiAlias(true);
        p.resetPath();
        p.moveTo(cx - 4, cy);
        p.lineTo(cx - 1, cy + 3);
        p.lineTo(cx + 5, cy - 4);
        p.setColor(color);
        p.setStyle(Painter.STYLE_Stroke);
        p.setStrokeWidth(1.8);
        p.stroke();
        p.setStyle(Painter.STYLE_Fill);
    }

    function paint(p) {
        fillRoundRect(p, 0, 0, width, height, style.radius, style.backgroundColor);
        if (style.borderWidth > 0)
            strokeRoundRect(p, 0.5, 0.5, width - 1, height - 1, style.radius, style.borderWidth,
                            style.borderColor);
        var checks = hasChecks();
        var textX = style.paddingLeft + (checks ? style.checkWidth : 6);
        p.save();
        p.clipRect(0, 0, width, height);
        p.translate(0, -scrollOffset);
        foreach (i, item in items) {
            var top = rowTops[i];
            if (rowTops[i + 1] < scrollOffset || top > scrollOffset + height)
                continue;
            if (item == null) {
                fillRect(p, 6, top + ::floor(style.separatorHeight / 2), width - 12, 1, style.separatorColor);
                continue;
            }
            var h = rowTops[i + 1] - top;
            var hot = i == hoverIndex && item.enabled;
            if (hot)
                fillRoundRect(p, 3, top, width - 6, h, style.radius > 0 ? 3 : 0, style.hoverColor);
            var color = hot ? style.hoverTextColor : style.textColor;
            if (!item.enabled)
                color = style.disabledTextColor;
            if (item.icon != null) {
                var s = h - 6;
                p.drawSVGRect(item.icon, style.paddingLeft + (style.checkWidth - s) / 2, top + 3, s, s);
            }
            if (item.checked && item.icon == null)
                paintCheck(p, style.paddingLeft + style.checkWidth / 2, top + h / 2,
                           hot ? style.hoverCheckColor : style.checkColor);
            else if (item.checked)
                strokeRoundRect(p, style.paddingLeft + 1, top + 1, style.checkWidth - 2, h - 2, 3, 1.5,
                                hot ? style.hoverCheckColor : style.checkColor);
            p.setFont(style.fontName);
            p.setTextSize(style.fontSize);
            p.setColor(color);
            drawAlignedText(p, item.text, textX, top, width - textX - style.paddingRight, h,
                            Painter.ALIGN_Left);
            if (item.subItems() != null) {
                var ax = width - style.paddingRight - 4;
                var ay = top + h / 2;
                p.resetPath();
                p.moveTo(ax - 4, ay - 4);
                p.lineTo(ax, ay);
                p.lineTo(ax - 4, ay + 4);
                p.closePath();
                p.setColor(color);
                p.fill();
            }
        }
        p.restore();
    }
}

// A text that opens a menu: the title of a menu bar.
class MenuLabel extends Label {
    items = null;
    style = null;
    open = false;

    constructor(owner, titleText, menuItems) {
        Label.constructor.call(this, owner, titleText);
        items = menuItems;
        style = MenuLabelStyle();
        align = Painter.ALIGN_Center;
    }

    function mouseDown(px, py, button) {
        if (button != 1)
            return null;
        openMenu();
        return true;
    }

    function mouseUp(px, py, button) {
        return true;
    }

    function openMenu() {
        var entries = typeof items == "function" || typeof items == "closure" ? items() : items;
        var layer = showPopupMenu(this, entries, 0, height);
        if (layer == null)
            return;
        open = true;
        update();
        var label = this;
        layer.onClose = function() : (label) {
            label.open = false;
            label.update();
        };
    }

    function paint(p) {
        if (open || hovered)
            fillRoundRect(p, 0, 0, width, height, 4, open ? style.openColor : style.hoverColor);
        p.setFont(style.fontName);
        p.setTextSize(style.fontSize);
        p.setColor(open ? style.openTextColor : (hovered ? style.hoverTextColor : style.textColor));
        drawAlignedText(p, text, 0, 0, width, height, align);
    }
}

defaultMenuStyle := null;

// Opens a menu of `items` at the point (ux, uy) of anchorWidget's frame; returns the menu layer
// (null when the anchor shows in no window). The optional fifth argument is a MenuStyle.
function showPopupMenu(anchorWidget, items, ux, uy, ...) {
    var win = anchorWidget.windowWidget();
    if (win == null || items == null || items.len() == 0)
        return null;
    if (::defaultMenuStyle == null)
        ::defaultMenuStyle = MenuStyle();
    var style = vargc > 0 && vargv[0] != null ? vargv[0] : ::defaultMenuStyle;
    var layer = MenuShadow(win, style);
    var menu = Menu(layer, items, style, null);
    var origin = anchorWidget.positionInWindow();
    menu.placeAt(origin[0] + ux, origin[1] + uy);
    layer.update();
    return layer;
}

function closeAllMenus() {
    foreach (layer in clone ::openMenuLayers)
        layer.close();
}

function isMenuOpen() {
    return ::openMenuLayers.len() > 0;
}
