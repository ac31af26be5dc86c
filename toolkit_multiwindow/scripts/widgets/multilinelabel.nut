// Word-wrapped text: paragraphs split at line breaks, lines broken between words (a word wider
// than the line is broken between characters).

// Splits a long word into pieces no wider than maxWidth (at least one character each).
function breakWord(fontName, fontSize, word, maxWidth) {
    var pieces = [];
    var start = 0;
    while (start < word.len()) {
        var end = utf8Next(word, start);
        while (end < word.len()) {
            var next = utf8Next(word, end);
            if (measureText(fontName, fontSize, word.slice(start, next)) > maxWidth)
                break;
            end = next;
        }
        pieces.append(word.slice(start, end));
        start = end;
    }
    return pieces;
}

// The lines of a text wrapped to maxWidth units in the given font.
function wrapTextLines(fontName, fontSize, text, maxWidth) {
    var lines = [];
    foreach (paragraph in splitLines(text)) {
        var line = "";
        foreach (word in splitWords(paragraph)) {
            var candidate = line == "" ? word : line + " " + word;
            if (measureText(fontName, fontSize, candidate) <= maxWidth) {
                line = candidate;
                continue;
            }
            if (line != "")
                lines.append(line);
            line = "";
            if (measureText(fontName, fontSize, word) <= maxWidth) {
                line = word;
                continue;
            }
            var pieces = breakWord(fontName, fontSize, word, maxWidth);
            for (var i = 0; i < pieces.len() - 1; ++i)
                lines.append(pieces[i]);
            line = pieces.len() > 0 ? pieces[pieces.len() - 1] : "";
        }
        lines.append(line);
    }
    return lines;
}

// The text's lines at "\n" ("\r" dropped).
function splitLines(text) {
    var lines = [];
    var start = 0;
    for (var i = 0; i < text.len(); ++i) {
        if (text[i] == '\n') {
            lines.append(stripReturns(text.slice(start, i)));
            start = i + 1;
        }
    }
    lines.append(stripReturns(text.slice(start)));
    return lines;
}

function stripReturns(line) {
    return line.len() > 0 && line[line.len() - 1] == '\r' ? line.slice(0, line.len() - 1) : line;
}

// The words of a line, separated by spaces or tabs.
function splitWords(line) {
    var words = [];
    var start = -1;
    for (var i = 0; i < line.len(); ++i) {
        var space = line[i] == ' ' || line[i] == '\t';
        if (space && start >= 0) {
            words.append(line.slice(start, i));
            start = -1;
        } else if (!space && start < 0) {
            start = i;
        }
    }
    if (start >= 0)
        words.append(line.slice(start));
    return words;
}

class MultiLineLabel extends Widget {
    text = "";
    textColor = 0xFFBBDAFF;
    fontName = "Open Sans";
    fontSize = 13.0;
    // Line distance as a multiple of the font size.
    lineSpacing = 1.45;
    align = 0;
    // Wrapped lines for wrapWidth (null: not wrapped yet).
    lines = null;
    wrapWidth = -1.0;

    constructor(owner, ...) {
        Widget.constructor.call(this, owner);
        text = vargc > 0 && vargv[0] != null ? vargv[0] : "";
    }

    function setText(newText) {
        if (newText == text)
            return;
        text = newText;
        lines = null;
        update();
    }

    function setFont(newFontName, newFontSize) {
        fontName = newFontName;
        fontSize = newFontSize;
        lines = null;
        update();
    }

    function lineHeight() {
        return fontSize * lineSpacing;
    }

    function wrappedLines() {
        if (lines == null || wrapWidth != width) {
            wrapWidth = width;
            lines = wrapTextLines(fontName, fontSize, text, max(1.0, width));
        }
        return lines;
    }

    function lineCount() {
        return wrappedLines().len();
    }

    // The height that shows every line at the current width.
    function preferredHeight() {
        return lineCount() * lineHeight();
    }

    function resized() {
        lines = null;
    }

    function paint(p) {
        if (text == "")
            return;
        p.setFont(fontName);
        p.setTextSize(fontSize);
        p.setColor(enabled ? textColor : colorAlpha(textColor, 0.5));
        var h = lineHeight();
        foreach (i, line in wrappedLines())
            if (line != "")
                drawAlignedText(p, line, 0, i * h, width, h, align);
    }
}
