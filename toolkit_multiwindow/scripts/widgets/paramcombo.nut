// A choice among texts, over a plug-in parameter or on its own: a press opens a popup menu of the
// choices (the current one checked), the wheel steps through them. Every change of the parameter is
// one edit gesture. Without a parameter the combo keeps the index and calls onChange(index).

class ParamCombo extends Widget {
    parameter = null;
    choices = null;
    // The parameter's mapped value of each choice; null: the choice's index.
    values = null;
    // An SVG per choice for the menu (null entries allowed), or null.
    icons = null;
    selectedIndex = 0;
    onChange = null;
    // The wheel goes round from the last choice to the first.
    wrap = false;
    open = false;
    style = null;
    menuStyle = null;

    constructor(owner, parameterOrNull, choiceTexts) {
        Widget.constructor.call(this, owner);
        parameter = parameterOrNull;
        choices = choiceTexts != null ? choiceTexts : [];
        style = ButtonStyle();
        if (parameter != null) {
            parameterIndex = parameter.index;
            observe(parameter.word(), function() {
                update();
            });
        }
    }

    function count() {
        return choices.len();
    }

    function valueOf(i) {
        return values != null ? values[i] : i;
    }

    // The choice whose value is nearest to the parameter's.
    function currentIndex() {
        if (parameter == null || count() == 0)
            return selectedIndex;
        var v = parameter.mappedValue();
        var best = 0;
        for (var i = 1; i < count(); ++i)
            if (fabsOf(valueOf(i) - v) < fabsOf(valueOf(best) - v))
                best = i;
        return best;
    }

    function displayText() {
        var i = currentIndex();
        return i >= 0 && i < count() ? choices[i] : "";
    }

    function setIndex(i) {
        if (i < 0 || i >= count())
            return;
        if (parameter != null) {
            parameter.beginEdit();
            parameter.setMappedValue(valueOf(i));
            parameter.endEdit();
        }
        selectedIndex = i;
        update();
        if (onChange != null)
            onChange(i);
    }

    function menuItems() {
        var items = [];
        var current = currentIndex();
        var combo = this;
        foreach (i, text in choices) {
            var index = i;
            var item = CheckableMenuItem(text, i == current, function() : (combo, index) {
                combo.setIndex(index);
            });
            if (icons != null && i < icons.len())
                item.icon = icons[i];
            items.append(item);
        }
        return items;
    }

    function openMenu() {
        var layer = showPopupMenu(this, menuItems(), 0, height, menuStyle);
        if (layer == null)
            return;
        open = true;
        update();
        var combo = this;
        layer.onClose = function() : (combo) {
            combo.open = false;
            combo.update();
        };
        // The current choice starts highlighted for the keys.
        layer.topMenu().setHoverIndex(currentIndex());
    }

    function mouseDown(px, py, button) {
        if (button != 1 || count() == 0)
            return null;
        openMenu();
        return true;
    }

    function mouseUp(px, py, button) {
        return true;
    }

    function doubleClick(px, py, button) {
        return null;
    }

    // Up the wheel: the previous choice.
    function mouseWheel(px, py, dx, dy) {
        if (dy == 0 || count() == 0)
            return null;
        var i = currentIndex() + (dy > 0 ? -1 : 1);
        if (wrap)
            i = (i + count()) % count();
        else
            i = clamp(i, 0, count() - 1);
        if (i != currentIndex())
            setIndex(i);
        return true;
    }

    function paintArrow(p, ax, ay, color) {
        p.setAntiAlias(true);
        p.resetPath();
        p.moveTo(ax - 4, ay - 2);
        p.lineTo(ax + 4, ay - 2);
        p.lineTo(ax, ay + 3);
        p.closePath();
        p.setColor(color);
        p.fill();
    }

    function paint(p) {
        var ground = open ? style.pressedColor : (hovered ? style.hoverColor : style.backgroundColor);
        fillRoundRect(p, 0, 0, width, height, style.radius, ground);
        p.setFont(style.fontName);
        p.setTextSize(style.fontSize);
        var color = hovered || open ? style.hoverTextColor : style.textColor;
        if (!enabled)
            color = style.disabledTextColor;
        p.setColor(color);
        drawAlignedText(p, displayText(), style.paddingLeft, 0, width - style.paddingLeft - 18, height,
                        Painter.ALIGN_Left);
        paintArrow(p, width - 11, height / 2, color);
    }
}
