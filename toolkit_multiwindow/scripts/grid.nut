// Grid layout: rows and columns of widgets with spacings.

// Stops the script at once with a message: for states that must never happen.
function crashEarly(message) {
    printError(message);
    printCallStack();
    throw message;
}

class SizePolicy extends Object {
    fixed = false;
    constructor(isFixed) {
        Object.constructor.call(this);
        fixed = isFixed;
    }
}

class GridItem extends Object {
    widget = null;
    row = 0;
    column = 0;
    constructor(w, r, c) {
        Object.constructor.call(this);
        widget = w;
        row = r;
        column = c;
    }
}

class GridRowColumn {
    size = 0.0;
    constructor(s) {
        size = s;
    }
}

// Places its items in equal cells of a rectangle.
class Grid extends Object {
    items = null;
    rows = 1;
    columns = 1;
    spacingX = 0;
    spacingY = 0;

    constructor(rowCount, columnCount, ...) {
        Object.constructor.call(this);
        if (rowCount < 1 || columnCount < 1)
            crashEarly("Grid needs at least one row and one column");
        items = [];
        rows = rowCount;
        columns = columnCount;
        spacingX = vargc > 0 ? vargv[0] : ::spacing;
        spacingY = vargc > 1 ? vargv[1] : spacingX;
    }

    function add(w, row, column) {
        items.append(GridItem(w, row, column));
    }

    function layout(x, y, w, h) {
        var cw = (w - spacingX * (columns - 1)).tofloat() / columns;
        var ch = (h - spacingY * (rows - 1)).tofloat() / rows;
        foreach (item in items)
            item.widget.setGeometry(x + item.column * (cw + spacingX), y + item.row * (ch + spacingY), cw, ch);
    }
}
