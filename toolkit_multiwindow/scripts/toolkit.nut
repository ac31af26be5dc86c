// The Toolkit script library: root values the editor object relies on, asset registration, tick and
// notification plumbing, number helpers, and the base classes Parameter, Data and Object.

windows := {};
scaleFactor := 1.0;
observers := {};
tickObjects := [];
tickOnceObjects := [];
modifiersChangedObjects := [];
tickCounter := 0;
mouseGrabber := [];
keyGrabber := [];
modalWidget := [];
windowIdCounter := 0;
// Input events now being handled (a load inside one rebuilds the views on the next tick).
inputDepth := 0;

// Notification words: (code << 16) | value.
kParameterEditWord := 1 << 16;
kParameterValueWord := 2 << 16;
kScriptNotificationWord := 256 << 16;

function parameterWord(index) {
    return kParameterValueWord | index;
}

function parameterEditWord(index) {
    return kParameterEditWord | index;
}

function scriptNotificationWord(id) {
    return kScriptNotificationWord | id;
}

// --- messages ---------------------------------------------------------------------------------

// The calls that led here, from the caller of printCallStack outwards (level 0 is this function).
function printCallStack() {
    for (var level = 1;; ++level) {
        var info = getstackinfos(level);
        if (info == null)
            break;
        ::print("  " + info.func + " (" + info.src + ":" + info.line + ")\n");
    }
}

function printAll(...) {
    var text = "";
    for (var i = 0; i < vargc; ++i)
        text += (i > 0 ? " " : "") + vargv[i];
    ::print(text + "\n");
}

function printError(text) {
    ::print("Error: " + text + "\n");
}

function printWarning(text) {
    ::print("Warning: " + text + "\n");
}

function debuggingBreakPoint() {
    // A place to set a debugger's break point from script code.
    return null;
}

// --- embedded assets --------------------------------------------------------------------------

// Without the drawing classes (a host that binds none) there is nothing to register into.
function hasRootSlot(name) {
    return getroottable().rawin(name);
}

function embedFont(familyName, data) {
    if (!hasRootSlot("FontCache"))
        return;
    var cache = FontCache.getInstance();
    if (cache.contains(familyName))
        return;
    if (typeof data != "userdata") {
        printError("Invalid syntax for embedFont()!");
        return;
    }
    cache.add(familyName, userDataPointer(data), userDataSize(data));
}

function embedBitmap(name, data, ...) {
    if (!hasRootSlot("BitmapCache"))
        return null;
    if (BitmapCache.contains(name))
        return BitmapCache.get(name);
    if (typeof data != "userdata") {
        printError("Invalid syntax for embedBitmap()!");
        return null;
    }
    var scale = vargc > 0 ? vargv[0] : 1.0;
    var bitmap = Bitmap();
    bitmap.initFromData(userDataPointer(data), userDataSize(data), scale);
    BitmapCache.add(name, bitmap);
    return BitmapCache.get(name);
}

function embedSVG(name, data, ...) {
    if (!hasRootSlot("SVGCache"))
        return null;
    if (SVGCache.contains(name))
        return SVGCache.get(name);
    if (typeof data != "userdata") {
        printError("Invalid syntax for embedSVG()!");
        return null;
    }
    var scale = vargc > 0 ? vargv[0] : 1.0;
    var svg = SVG();
    svg.initFromData(userDataPointer(data), userDataSize(data), scale);
    SVGCache.add(name, svg);
    return SVGCache.get(name);
}

// --- tick, modifiers and observers ------------------------------------------------------------

// Calls an entry of the tick and modifier lists: an object's method, or a function.
function callEntry(entry, method) {
    if (typeof entry == "function" || typeof entry == "nativeclosure")
        return entry();
    return entry[method]();
}

function enableTick(entry) {
    if (indexOf(tickObjects, entry) < 0)
        tickObjects.append(entry);
}

function disableTick(entry) {
    var index = indexOf(tickObjects, entry);
    if (index >= 0)
        tickObjects.remove(index);
}

function enableModifiersChanged(entry) {
    if (indexOf(modifiersChangedObjects, entry) < 0)
        modifiersChangedObjects.append(entry);
}

function disableModifiersChanged(entry) {
    var index = indexOf(modifiersChangedObjects, entry);
    if (index >= 0)
        modifiersChangedObjects.remove(index);
}

// Runs f (or an object's "tick") on the next tick, once.
function executeLater(entry) {
    tickOnceObjects.append(entry);
}

// object.f() runs for every notification word `word`.
function addObserver(word, object, f) {
    if (!(word in observers))
        observers[word] := [];
    observers[word].append([object, f]);
}

function removeObservers(object) {
    foreach (word, list in observers) {
        for (var i = list.len() - 1; i >= 0; --i)
            if (list[i][0] == object)
                list.remove(i);
    }
}

// --- numbers ----------------------------------------------------------------------------------

kPi := PI;

function ix(value) {
    return value.tointeger();
}

function iy(value) {
    return value.tointeger();
}

function degreeToRad(degrees) {
    return degrees * kPi / 180.0;
}

function radToDegree(radians) {
    return radians * 180.0 / kPi;
}

// 0..1 to lo..hi and back.
function mapLinear(value, lo, hi) {
    return lo + value * (hi - lo);
}

function unmapLinear(value, lo, hi) {
    return hi == lo ? 0.0 : (value - lo).tofloat() / (hi - lo);
}

// 0..1 to lo..hi on a logarithmic axis (lo and hi above 0) and back.
function mapLog(value, lo, hi) {
    return lo * ::pow(hi.tofloat() / lo, value);
}

function unmapLog(value, lo, hi) {
    if (value <= 0 || hi == lo)
        return 0.0;
    return ::log(value.tofloat() / lo) / ::log(hi.tofloat() / lo);
}

// 0..1 to a gain factor with a fourth-power taper (0 dB at 1) and back.
function mapVol(value) {
    return value * value * value * value;
}

function unmapVol(gain) {
    return gain <= 0 ? 0.0 : ::pow(gain, 0.25);
}

function mapBool(value) {
    return value >= 0.5;
}

function unmapBool(on) {
    return on ? 1.0 : 0.0;
}

function fromDb(db) {
    return ::pow(10.0, db / 20.0);
}

function toDb(gain) {
    return gain <= 0 ? -144.0 : 20.0 * ::log10(gain);
}

function clamp(value, lo, hi) {
    return value < lo ? lo : (value > hi ? hi : value);
}

function clamp01(value) {
    return clamp(value, 0.0, 1.0);
}

// The remainder with the sign of the divisor.
function fmod(a, b) {
    var r = a - b * ::floor(a.tofloat() / b);
    return r;
}

function fmod1(a) {
    return fmod(a, 1.0);
}

function min(a, b) {
    return a < b ? a : b;
}

function max(a, b) {
    return a > b ? a : b;
}

function ceilToPowerOf2(value) {
    var result = 1;
    while (result < value && result < 0x40000000)
        result = result << 1;
    return result;
}

function freqToNoteRefFreq(freq, refFreq) {
    return 69.0 + 12.0 * ::log(freq.tofloat() / refFreq) / ::log(2.0);
}

function noteToFreqRefFreq(note, refFreq) {
    return refFreq * ::pow(2.0, (note - 69.0) / 12.0);
}

function freqToNote(freq) {
    return freqToNoteRefFreq(freq, 440.0);
}

function noteToFreq(note) {
    return noteToFreqRefFreq(note, 440.0);
}

kNoteNames := ["C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"];

function noteToText(note) {
    var n = ::floor(note + 0.5).tointeger();
    var octave = (n / 12) - 1;
    if (n < 0)
        octave = ((n - 11) / 12) - 1;
    return kNoteNames[((n % 12) + 12) % 12] + octave;
}

// --- arrays, texts and classes ----------------------------------------------------------------

function indexOf(items, value) {
    foreach (i, item in items)
        if (item == value)
            return i;
    return -1;
}

function lastIndexOf(items, value) {
    for (var i = items.len() - 1; i >= 0; --i)
        if (items[i] == value)
            return i;
    return -1;
}

// A name that every file system takes: not empty, no separators or reserved characters, not "."
// or "..", no trailing dot or space.
function isValidFileName(name) {
    if (typeof name != "string" || name.len() == 0 || name == "." || name == "..")
        return false;
    foreach (c in name) {
        if (c < 32 || c == '/' || c == '\\' || c == ':' || c == '*' || c == '?' || c == '"' || c == '<' ||
            c == '>' || c == '|')
            return false;
    }
    var last = name[name.len() - 1];
    return last != '.' && last != ' ';
}

// The text cut to maxWidth (as painter measures it) with "..." at its end.
function elideText(painter, text, maxWidth) {
    if (painter.textWidth(text) <= maxWidth)
        return text;
    // The longest prefix that fits with the dots, found by halving over character boundaries (a cut
    // inside a UTF-8 sequence would not measure as text): long texts stay cheap.
    var fits = 0;
    var tooLong = text.len();
    while (tooLong - fits > 1) {
        var cut = (fits + tooLong) / 2;
        while (cut > fits && (text[cut] & 0xC0) == 0x80)
            --cut;
        if (cut == fits) {
            cut = (fits + tooLong) / 2;
            while (cut < tooLong && (text[cut] & 0xC0) == 0x80)
                ++cut;
            if (cut == tooLong)
                break;
        }
        if (painter.textWidth(text.slice(0, cut) + "...") <= maxWidth)
            fits = cut;
        else
            tooLong = cut;
    }
    return fits > 0 ? text.slice(0, fits) + "..." : "...";
}

// The class object of an instance (null for other values).
function classOf(value) {
    return typeof value == "instance" ? value.getclass() : null;
}

// The name of a class as the root table knows it, or null.
function classNameOf(cls) {
    foreach (name, slot in getroottable())
        if (slot == cls)
            return name;
    return null;
}

// An instance's class name, or its type name for other values.
function classOfEx(value) {
    var cls = classOf(value);
    var name = cls != null ? classNameOf(cls) : null;
    return name != null ? name : typeof value;
}

// A value's name for messages: the "name" member of an object when it has one, else its class.
function nameOf(value) {
    if (typeof value == "instance" && ("name" in value) && typeof value.name == "string")
        return value.name;
    return classOfEx(value);
}

// The UTF-8 text of one code point.
function encodeUtf8(codePoint) {
    var c = codePoint;
    if (c < 0x80)
        return c.tochar();
    if (c < 0x800)
        return (0xC0 | (c >> 6)).tochar() + (0x80 | (c & 0x3F)).tochar();
    if (c < 0x10000)
        return (0xE0 | (c >> 12)).tochar() + (0x80 | ((c >> 6) & 0x3F)).tochar() + (0x80 | (c & 0x3F)).tochar();
    return (0xF0 | (c >> 18)).tochar() + (0x80 | ((c >> 12) & 0x3F)).tochar() +
           (0x80 | ((c >> 6) & 0x3F)).tochar() + (0x80 | (c & 0x3F)).tochar();
}

// --- classes ----------------------------------------------------------------------------------

// A plug-in parameter by index, through "dsp".
class Parameter {
    index = 0;

    constructor(parameterIndex) {
        index = parameterIndex;
    }

    function id() {
        return ::dsp.getParameterId(index);
    }
    function name() {
        return ::dsp.getParameterName(index);
    }
    function value() {
        return ::dsp.getParameterValue(index);
    }
    function setValue(v) {
        ::dsp.setParameterValue(index, v);
    }
    function mappedValue() {
        return ::dsp.getParameterMappedValue(index);
    }
    function setMappedValue(v) {
        ::dsp.setParameterMappedValue(index, v);
    }
    function defaultValue() {
        return ::dsp.getParameterDefaultValue(index);
    }
    function beginEdit() {
        ::dsp.setParameterEditing(index, true);
    }
    function endEdit() {
        ::dsp.setParameterEditing(index, false);
    }
    function isEditing() {
        return ::dsp.isParameterEditing(index);
    }
    function format() {
        return ::dsp.getParameterFormat(index);
    }
    function displayText() {
        var f = format();
        return f != null ? f.toDisplayString(value()) + f.displaySuffix() : ::format("%.2f", value());
    }
    function word() {
        return parameterWord(index);
    }
}

// A picture with its double-size sibling: the one for a pixel scale, the double one from 1.5 on.
// Made from a name of the bitmap cache (its sibling is name + "@2x") or from two bitmaps.
class MipMap {
    bitmap1x = null;
    bitmap2x = null;

    constructor(nameOrBitmap, ...) {
        if (typeof nameOrBitmap == "string") {
            if (hasRootSlot("BitmapCache")) {
                if (BitmapCache.contains(nameOrBitmap))
                    bitmap1x = BitmapCache.get(nameOrBitmap);
                if (BitmapCache.contains(nameOrBitmap + "@2x"))
                    bitmap2x = BitmapCache.get(nameOrBitmap + "@2x");
            }
        } else {
            bitmap1x = nameOrBitmap;
            bitmap2x = vargc > 0 ? vargv[0] : null;
        }
    }

    function bitmapFor(pixelScale) {
        if (pixelScale >= 1.5 && bitmap2x != null)
            return bitmap2x;
        return bitmap1x != null ? bitmap1x : bitmap2x;
    }

    // The picture for the pixels of a widget's window.
    function bitmapOf(widget) {
        var win = widget.windowWidget();
        return bitmapFor(win != null ? win.zoom * win.pixelScale() : 1.0);
    }
}

// A list of functions called together.
class FunctionList {
    functions = null;

    constructor() {
        functions = [];
    }
    function add(f) {
        functions.append(f);
    }
    function remove(f) {
        var i = indexOf(functions, f);
        if (i >= 0)
            functions.remove(i);
    }
    function call(...) {
        foreach (f in clone functions) {
            if (vargc == 0)
                f();
            else if (vargc == 1)
                f(vargv[0]);
            else
                f(vargv[0], vargv[1]);
        }
    }
}

// The editor's saved state: a property store. Members assigned land in "values"; registered names
// have a default and a check, which a loaded value must pass or the default is taken.
class Data {
    values = null;
    flow = null;
    defaults = null;
    checks = null;

    constructor() {
        values = {};
        flow = {};
        defaults = {};
        checks = {};
    }

    // check: null (same type as the default), an array [lo, hi] for numbers, an array of allowed
    // values for texts, or a function(value) -> bool.
    function registerDefault(name, value, ...) {
        defaults[name] := value;
        checks[name] := vargc > 0 ? vargv[0] : null;
        if (!(name in values))
            values[name] := value;
    }

    function _set(name, value) {
        values[name] := value;
    }

    function _get(name) {
        if (name in values)
            return values[name];
        if (name in defaults)
            return defaults[name];
        throw null;
    }

    function accepts(name, value) {
        var d = defaults[name];
        var typeOfDefault = typeof d;
        var numeric = typeOfDefault == "integer" || typeOfDefault == "float";
        if (numeric) {
            if (typeof value != "integer" && typeof value != "float")
                return false;
            if (typeOfDefault == "integer" && typeof value == "float" && value != value.tointeger())
                return false;
        } else if (typeof value != typeOfDefault) {
            return false;
        }
        var check = checks[name];
        if (check == null)
            return true;
        if (typeof check == "function")
            return check(value) == true;
        if (numeric)
            return value >= check[0] && value <= check[1];
        return ::indexOf(check, value) >= 0;
    }

    function save() {
        var result = clone values;
        result.flow := flow;
        return result;
    }

    // Only registered names are taken over; anything else in the table is dropped.
    function load(table) {
        values = {};
        flow = {};
        if (typeof table == "table") {
            foreach (name, value in table) {
                if (name == "flow") {
                    if (typeof value == "table")
                        flow = value;
                } else if (name in defaults && accepts(name, value)) {
                    values[name] := typeof defaults[name] == "integer" ? value.tointeger() : value;
                }
            }
        }
        foreach (name, value in defaults)
            if (!(name in values))
                values[name] := value;
    }
}

// The base of every script object: tick and observer registration that ends with it.
class Object {
    constructor() {}

    function observe(word, f) {
        addObserver(word, this, f);
    }
    function stopObserving() {
        removeObservers(this);
    }
}

// Calls a function when one of the listed parameters (Parameter objects or indices) changes; the
// values are compared on every tick, so changes from the host and from the editor both count.
class ParameterFilter extends Object {
    parameters = null;
    lastValues = null;
    onChange = null;

    constructor(parameterList, f) {
        Object.constructor.call(this);
        parameters = [];
        foreach (p in parameterList)
            parameters.append(typeof p == "integer" ? Parameter(p) : p);
        onChange = f;
        lastValues = currentValues();
        enableTick(this);
    }

    function currentValues() {
        var result = [];
        foreach (p in parameters)
            result.append(p.value());
        return result;
    }

    function tick() {
        var now = currentValues();
        var changed = false;
        foreach (i, v in now)
            if (v != lastValues[i])
                changed = true;
        lastValues = now;
        if (changed && onChange != null)
            onChange();
    }

    function stop() {
        disableTick(this);
    }
}

data := Data();
