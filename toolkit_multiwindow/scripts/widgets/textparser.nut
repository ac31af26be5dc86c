// A tiny markup for help and about texts: paragraphs are separated by blank lines, a single line
// break stays a line break, **bold** switches the bold face, [text](url) is a link. TextParser
// turns a text into ParsedObjects; ButtonParser lays them out as labels and link buttons.

class ParsedObject {
    // "text", "bold", "link", "break" (line break) or "paragraph" (paragraph end).
    type = "text";
    text = "";
    url = "";

    constructor(objectType, objectText, ...) {
        type = objectType;
        text = objectText;
        url = vargc > 0 ? vargv[0] : "";
    }

    function _tostring() {
        return type == "link" ? type + "(" + text + "|" + url + ")" : type + "(" + text + ")";
    }
}

class TextParser {
    objects = null;

    constructor() {
        objects = [];
    }

    // The objects of a text; runs of text keep their inner spaces.
    function parse(source) {
        objects = [];
        var paragraphs = splitParagraphs(source == null ? "" : source);
        foreach (i, paragraph in paragraphs) {
            if (i > 0)
                objects.append(ParsedObject("paragraph", ""));
            var lines = splitLines(paragraph);
            foreach (j, line in lines) {
                if (j > 0)
                    objects.append(ParsedObject("break", ""));
                parseLine(line);
            }
        }
        return objects;
    }

    // Paragraphs: separated by lines that hold nothing but spaces.
    function splitParagraphs(source) {
        var paragraphs = [];
        var current = [];
        foreach (line in splitLines(source)) {
            if (trimText(line) == "") {
                if (current.len() > 0)
                    paragraphs.append(joinLines(current));
                current = [];
            } else {
                current.append(line);
            }
        }
        if (current.len() > 0)
            paragraphs.append(joinLines(current));
        return paragraphs;
    }

    function joinLines(lines) {
        var text = "";
        foreach (i, line in lines)
            text += (i > 0 ? "\n" : "") + line;
        return text;
    }

    function parseLine(line) {
        var bold = false;
        var run = "";
        var i = 0;
        var n = line.len();
        while (i < n) {
            if (i + 1 < n && line[i] == '*' && line[i + 1] == '*') {
                addRun(run, bold);
                run = "";
                bold = !bold;
                i += 2;
                continue;
            }
            if (line[i] == '[') {
                var close = line.find("](", i + 1);
                var end = close != null ? line.find(")", close + 2) : null;
                if (close != null && end != null) {
                    addRun(run, bold);
                    run = "";
                    objects.append(ParsedObject("link", line.slice(i + 1, close), line.slice(close + 2, end)));
                    i = end + 1;
                    continue;
                }
            }
            run += line.slice(i, i + 1);
            ++i;
        }
        addRun(run, bold);
    }

    function addRun(run, bold) {
        if (run != "")
            objects.append(ParsedObject(bold ? "bold" : "text", run));
    }
}

// Opens an address in the system's browser.
function openLink(url) {
    if (url != "" && hasRootSlot("os") && ::os != null)
        ::os.openUrl(url);
}

// Lays parsed text out inside a widget: runs of words as labels, links as flat buttons that open
// their address; lines wrap at the given width.
class ButtonParser extends TextParser {
    fontName = "Open Sans";
    boldFontName = "Open Sans Bold";
    linkFontName = "Open Sans Semibold";
    fontSize = 13.0;
    lineSpacing = 1.45;
    paragraphSpacing = 0.6;
    textColor = 0xFFBBDAFF;
    boldColor = 0xFFFFFFFF;
    linkColor = 0xFFF90047;
    widgets = null;
    // Layout state.
    owner = null;
    left = 0.0;
    top = 0.0;
    lineWidth = 0.0;
    cursorX = 0.0;
    runText = "";
    runX = 0.0;
    runBold = false;

    constructor() {
        TextParser.constructor.call(this);
        widgets = [];
    }

    function lineHeight() {
        return fontSize * lineSpacing;
    }

    // Makes the widgets of the text as children of ownerWidget in the box from (x, y) with the
    // given width; returns the height used.
    function layout(ownerWidget, source, x, y, maxWidth) {
        parse(source);
        owner = ownerWidget;
        left = x;
        top = y;
        lineWidth = maxWidth;
        cursorX = 0.0;
        runText = "";
        widgets = [];
        var h = lineHeight();
        foreach (o in objects) {
            if (o.type == "paragraph") {
                newLine();
                top += h * paragraphSpacing;
            } else if (o.type == "break") {
                newLine();
            } else if (o.type == "link") {
                addLink(o.text, o.url);
            } else {
                addWords(o.text, o.type == "bold");
            }
        }
        flushRun();
        var used = top + (cursorX > 0 ? h : 0) - y;
        owner = null;
        return used;
    }

    function fontFor(bold) {
        return bold ? boldFontName : fontName;
    }

    function newLine() {
        flushRun();
        top += lineHeight();
        cursorX = 0.0;
    }

    function flushRun() {
        if (runText != "") {
            var label = Label(owner, runText);
            label.fontName = fontFor(runBold);
            label.fontSize = fontSize;
            label.textColor = runBold ? boldColor : textColor;
            label.setGeometry(left + runX, top, measureText(label.fontName, fontSize, runText) + 1, lineHeight());
            widgets.append(label);
        }
        runText = "";
    }

    function addWords(text, bold) {
        if (bold != runBold)
            flushRun();
        runBold = bold;
        var font = fontFor(bold);
        var space = measureText(font, fontSize, " ");
        var leadingSpace = text.len() > 0 && isSpaceChar(text[0]);
        var words = splitWords(text);
        foreach (i, word in words) {
            var gap = cursorX > 0 && (i > 0 || leadingSpace) ? space : 0.0;
            var w = measureText(font, fontSize, word);
            if (cursorX > 0 && cursorX + gap + w > lineWidth) {
                newLine();
                gap = 0.0;
            }
            if (runText == "") {
                runX = cursorX + gap;
                runText = word;
            } else {
                runText += (gap > 0 ? " " : "") + word;
            }
            cursorX += gap + w;
        }
        // A space at the run's end separates it from what follows.
        if (text.len() > 0 && isSpaceChar(text[text.len() - 1]) && cursorX > 0)
            cursorX += space;
    }

    function addLink(text, url) {
        flushRun();
        var w = measureText(linkFontName, fontSize, text) + 2;
        if (cursorX > 0 && cursorX + w > lineWidth)
            newLine();
        var b = Button(owner, text, function() : (url) {
            openLink(url);
        });
        b.fontName = linkFontName;
        b.fontSize = fontSize;
        b.color = 0x00000000;
        b.hoverColor = 0x22FFFFFF;
        b.textColor = linkColor;
        b.radius = 2.0;
        b.setGeometry(left + cursorX, top, w, lineHeight());
        b.name = "link:" + url;
        widgets.append(b);
        cursorX += w;
    }
}
