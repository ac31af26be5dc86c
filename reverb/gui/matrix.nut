// A grid of numbers, rows by columns (microphones by output speakers), each cell edited by a
// vertical drag (Shift for fine steps), the wheel, and a double click for the default.
// Callbacks: onBegin(row, column), onChange(row, column, value), onEnd(row, column).

kMatrixLabelWidth := 44.0;
kMatrixHeaderHeight := 18.0;
// Units of vertical drag for the whole range of a cell.
kMatrixDragRange := 200.0;
kMatrixWheelSteps := 50.0;

class Matrix extends Widget {
    rowNames = null;
    columnNames = null;
    values = null;
    maxValue = 1.0;
    defaultValue = 0.0;
    // The text of a cell's value.
    formatter = null;
    onBegin = null;
    onChange = null;
    onEnd = null;
    dragRow = -1;
    dragColumn = -1;
    dragStartY = 0.0;
    dragStartValue = 0.0;
    color = 0xFFF90047;

    constructor(owner) {
        Widget.constructor.call(this, owner);
        rowNames = [];
        columnNames = [];
        values = [];
    }

    function setNames(rows, columns) {
        rowNames = rows;
        columnNames = columns;
        update();
    }

    // Values from the model, rows of columns; no callbacks.
    function showValues(matrix) {
        values = matrix != null ? matrix : [];
        update();
    }

    function rowCount() {
        return rowNames.len();
    }

    function columnCount() {
        return columnNames.len();
    }

    function cellWidth() {
        return columnCount() > 0 ? (width - kMatrixLabelWidth) / columnCount() : 0.0;
    }

    function cellHeight() {
        return rowCount() > 0 ? (height - kMatrixHeaderHeight) / rowCount() : 0.0;
    }

    function valueAt(row, column) {
        if (row < values.len() && column < values[row].len())
            return values[row][column];
        return 0.0;
    }

    // [row, column] of the cell under a point, or null.
    function cellAt(px, py) {
        if (px < kMatrixLabelWidth || py < kMatrixHeaderHeight || cellWidth() <= 0 || cellHeight() <= 0)
            return null;
        var column = ((px - kMatrixLabelWidth) / cellWidth()).tointeger();
        var row = ((py - kMatrixHeaderHeight) / cellHeight()).tointeger();
        if (row >= rowCount() || column >= columnCount() || row >= values.len() || column >= values[row].len())
            return null;
        return [row, column];
    }

    function fineModifier() {
        return hasRootSlot("os") && ::os != null && (::os.getModifiers() & 1) != 0;
    }

    function setCell(row, column, v) {
        v = clamp(v, 0.0, maxValue);
        if (v == values[row][column])
            return;
        values[row][column] = v;
        update();
        if (onChange != null)
            onChange(row, column, v);
    }

    function begin(row, column) {
        if (onBegin != null)
            onBegin(row, column);
    }

    function end(row, column) {
        if (onEnd != null)
            onEnd(row, column);
    }

    function mouseDown(px, py, button) {
        if (button != 1)
            return null;
        var cell = cellAt(px, py);
        if (cell == null)
            return null;
        dragRow = cell[0];
        dragColumn = cell[1];
        dragStartY = py;
        dragStartValue = valueAt(dragRow, dragColumn);
        begin(dragRow, dragColumn);
        update();
        return true;
    }

    function mouseDrag(px, py) {
        if (dragRow < 0)
            return null;
        var range = fineModifier() ? kMatrixDragRange * 10 : kMatrixDragRange;
        setCell(dragRow, dragColumn, dragStartValue + (dragStartY - py) / range * maxValue);
        return true;
    }

    function mouseUp(px, py, button) {
        if (dragRow < 0)
            return null;
        cancelGesture();
        return true;
    }

    function cancelGesture() {
        if (dragRow < 0)
            return;
        var row = dragRow;
        var column = dragColumn;
        dragRow = -1;
        dragColumn = -1;
        end(row, column);
        update();
    }

    function doubleClick(px, py, button) {
        var cell = button == 1 ? cellAt(px, py) : null;
        if (cell == null)
            return null;
        begin(cell[0], cell[1]);
        setCell(cell[0], cell[1], defaultValue);
        end(cell[0], cell[1]);
        return true;
    }

    function mouseWheel(px, py, dx, dy) {
        var cell = dy != 0 ? cellAt(px, py) : null;
        if (cell == null)
            return null;
        var step = maxValue / kMatrixWheelSteps;
        if (fineModifier())
            step = step / 10;
        begin(cell[0], cell[1]);
        setCell(cell[0], cell[1], valueAt(cell[0], cell[1]) + dy * step);
        end(cell[0], cell[1]);
        return true;
    }

    function cellText(v) {
        return formatter != null ? formatter(v) : ::format("%.2f", v);
    }

    function paint(p) {
        fillRoundRect(p, 0, 0, width, height, 4, mainBGColor);
        p.setFont("Open Sans");
        p.setTextSize(10);
        var cw = cellWidth();
        var ch = cellHeight();
        p.setColor(secondaryControlColor);
        foreach (c, name in columnNames)
            drawAlignedText(p, name, kMatrixLabelWidth + c * cw, 0, cw, kMatrixHeaderHeight, Painter.ALIGN_Center);
        foreach (r, name in rowNames) {
            var top = kMatrixHeaderHeight + r * ch;
            p.setColor(secondaryControlColor);
            drawAlignedText(p, name, 4, top, kMatrixLabelWidth - 6, ch, Painter.ALIGN_Left);
            for (var c = 0; c < columnCount(); ++c) {
                var v = valueAt(r, c);
                var amount = maxValue > 0 ? clamp01(v / maxValue) : 0.0;
                var active = r == dragRow && c == dragColumn;
                var fill = amount > 0 ? colorAlpha(color, 0.25 + 0.75 * amount) : lightBGColor;
                fillRect(p, kMatrixLabelWidth + c * cw + 1, top + 1, cw - 2, ch - 2, active ? brightness(fill, 1.3) : fill);
                p.setColor(enabled ? 0xFFFFFFFF : 0x80FFFFFF);
                drawAlignedText(p, cellText(v), kMatrixLabelWidth + c * cw, top, cw, ch, Painter.ALIGN_Center);
            }
        }
    }
}
