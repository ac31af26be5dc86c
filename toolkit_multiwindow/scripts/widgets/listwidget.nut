// A list of rows with columns under a header: one row is selected, Up/Down move the selection, a
// click selects, Return and a double click activate. Rows are arrays of texts, one per column; the
// columns' widths are fractions of the list's width.

// Cells show at most a line: eliding measures once per character cut, so a very long text is first
// cut to kElideLimit bytes (on a UTF-8 boundary).
kElideLimit := 200;

function elideLongText(p, text, maxWidth) {
    if (text.len() > kElideLimit) {
        var cut = kElideLimit;
        while (cut > 0 && (text[cut] & 0xC0) == 0x80)
            --cut;
        text = text.slice(0, cut);
    }
    return elideText(p, text, maxWidth);
}

class ListWidgetHeaderLabel extends Label {
    constructor(owner, text) {
        Label.constructor.call(this, owner, text);
        textColor = 0xFF8FA9C8;
        fontName = "Open Sans Semibold";
        fontSize = 11.0;
        align = Painter.ALIGN_Left;
    }
}

class ListWidgetLabel extends Label {
    constructor(owner, text) {
        Label.constructor.call(this, owner, text);
        textColor = 0xFFBBDAFF;
        fontSize = 12.0;
        align = Painter.ALIGN_Left;
    }

    // Long texts end in "..." rather than run into the next column.
    function paint(p) {
        if (text == "")
            return;
        p.setFont(fontName);
        p.setTextSize(fontSize);
        p.setColor(enabled ? textColor : colorAlpha(textColor, 0.5));
        drawAlignedText(p, elideLongText(p, text, width), 0, 0, width, height, align);
    }
}

class ListWidgetHeader extends Widget {
    list = null;
    labels = null;

    constructor(owner, ownerList) {
        Widget.constructor.call(this, owner);
        list = ownerList;
        labels = [];
    }

    function setTitles(titles) {
        foreach (l in labels)
            removeChild(l);
        labels = [];
        foreach (t in titles)
            labels.append(ListWidgetHeaderLabel(this, t));
        resized();
    }

    function resized() {
        var spans = list.columnSpans(width);
        foreach (i, l in labels)
            if (i < spans.len())
                l.setGeometry(spans[i][0], 0, spans[i][1], height);
    }

    function paint(p) {
        fillRect(p, 0, height - 1, width, 1, 0xFF25334D);
    }
}

// One row: a label per column.
class ListWidgetItem extends Widget {
    list = null;
    index = 0;
    labels = null;

    constructor(owner, ownerList, rowIndex, texts) {
        Widget.constructor.call(this, owner);
        list = ownerList;
        index = rowIndex;
        labels = [];
        foreach (t in texts)
            labels.append(ListWidgetLabel(this, t));
    }

    function resized() {
        var spans = list.columnSpans(width);
        foreach (i, l in labels)
            if (i < spans.len())
                l.setGeometry(spans[i][0], 0, spans[i][1], height);
    }

    function paint(p) {
        if (list.selectedIndex == index)
            fillRect(p, 0, 0, width, height, list.selectedColor);
        else if (hovered || labelHovered())
            fillRect(p, 0, 0, width, height, list.hoverColor);
    }

    function labelHovered() {
        foreach (l in labels)
            if (l.hovered)
                return true;
        return false;
    }
}

// The rows inside the list's scroll area; it takes the presses.
class ListWidgetContent extends Widget {
    list = null;
    items = null;

    constructor(owner, ownerList) {
        Widget.constructor.call(this, owner);
        list = ownerList;
        items = [];
    }

    function rebuild() {
        foreach (item in items)
            removeChild(item);
        items = [];
        foreach (i, row in list.rows)
            items.append(ListWidgetItem(this, list, i, row));
        height = items.len() * list.rowHeight;
        resized();
        update();
    }

    function resized() {
        foreach (i, item in items)
            item.setGeometry(0, i * list.rowHeight, width, list.rowHeight);
    }

    function indexAt(py) {
        var i = ::floor(py / list.rowHeight).tointeger();
        return i >= 0 && i < items.len() ? i : -1;
    }

    function mouseDown(px, py, button) {
        var i = indexAt(py);
        if (i >= 0)
            list.select(i);
        return true;
    }

    function mouseUp(px, py, button) {
        return true;
    }

    function doubleClick(px, py, button) {
        var i = indexAt(py);
        if (i < 0 || button != 1)
            return null;
        list.select(i);
        list.activate(i);
        return true;
    }
}

class ListWidget extends Widget {
    header = null;
    area = null;
    content = null;
    rows = null;
    // Relative widths of the columns.
    columnWeights = null;
    selectedIndex = -1;
    rowHeight = 22.0;
    headerHeight = 22.0;
    onSelect = null;
    onActivate = null;
    selectedColor = 0xFF25334D;
    hoverColor = 0xFF172C42;
    backgroundColor = 0xFF0A1A2E;

    constructor(owner) {
        Widget.constructor.call(this, owner);
        rows = [];
        columnWeights = [1.0];
        header = ListWidgetHeader(this, this);
        area = ScrollArea(this);
        content = ListWidgetContent(area, this);
        area.setContent(content);
    }

    // titles: one per column (an empty array hides the header); weights: their relative widths.
    function setColumns(titles, weights) {
        columnWeights = weights;
        header.setTitles(titles);
        header.setVisible(titles.len() > 0);
        resized();
    }

    function setRows(newRows) {
        rows = newRows;
        if (selectedIndex >= rows.len())
            selectedIndex = -1;
        content.rebuild();
        area.contentChanged();
        update();
    }

    // [x, width] of every column for a row width.
    function columnSpans(w) {
        var total = 0.0;
        foreach (weight in columnWeights)
            total += weight;
        var spans = [];
        var x0 = 6.0;
        var usable = w - 12.0;
        foreach (weight in columnWeights) {
            var cw = total > 0 ? usable * weight / total : 0.0;
            spans.append([x0, cw - 4.0]);
            x0 += cw;
        }
        return spans;
    }

    function resized() {
        var top = header._visible ? headerHeight : 0.0;
        header.setGeometry(0, 0, width, headerHeight);
        area.setGeometry(0, top, width, height - top);
    }

    function select(i) {
        if (i < -1 || i >= rows.len())
            return;
        var changed = i != selectedIndex;
        selectedIndex = i;
        if (i >= 0)
            area.ensureVisible(i * rowHeight, rowHeight);
        if (!changed)
            return;
        content.update();
        if (onSelect != null)
            onSelect(i);
    }

    function activate(i) {
        if (i >= 0 && i < rows.len() && onActivate != null)
            onActivate(i);
    }

    function keyDown(key) {
        if (rows.len() == 0)
            return false;
        if (key == "down")
            select(selectedIndex < 0 ? 0 : min(selectedIndex + 1, rows.len() - 1));
        else if (key == "up")
            select(selectedIndex < 0 ? rows.len() - 1 : max(selectedIndex - 1, 0));
        else if (key == "return" || key == "enter")
            activate(selectedIndex);
        else
            return false;
        return true;
    }

    function paint(p) {
        fillRect(p, 0, 0, width, height, backgroundColor);
    }
}
