// Small algorithms over arrays, tables and functions.

// The first item for which pred is true, or null.
function find(items, pred) {
    foreach (item in items)
        if (pred(item))
            return item;
    return null;
}

function anyOf(items, pred) {
    foreach (item in items)
        if (pred(item))
            return true;
    return false;
}

function noneOf(items, pred) {
    return !anyOf(items, pred);
}

function allOf(items, pred) {
    foreach (item in items)
        if (!pred(item))
            return false;
    return true;
}

// The index of the first item that pred(item, next) holds for, or -1.
function adjacentFindIndex(items, pred) {
    for (var i = 0; i + 1 < items.len(); ++i)
        if (pred(items[i], items[i + 1]))
            return i;
    return -1;
}

function adjacentFind(items, pred) {
    var index = adjacentFindIndex(items, pred);
    return index < 0 ? null : items[index];
}

// The items without repeats, first occurrences kept in order.
function makeUnique(items) {
    var seen = {};
    var result = [];
    foreach (item in items) {
        if (item in seen)
            continue;
        seen[item] := true;
        result.append(item);
    }
    return result;
}

// Pairs [a[i], b[i]] up to the shorter length.
function zip(a, b) {
    var count = a.len() < b.len() ? a.len() : b.len();
    var result = [];
    for (var i = 0; i < count; ++i)
        result.append([a[i], b[i]]);
    return result;
}

// [start, start + 1, ...], count items.
function iota(count, ...) {
    var start = vargc > 0 ? vargv[0] : 0;
    var result = [];
    for (var i = 0; i < count; ++i)
        result.append(start + i);
    return result;
}

// Pairs [index, item].
function enumerate(items) {
    var result = [];
    foreach (i, item in items)
        result.append([i, item]);
    return result;
}

function map(items, f) {
    var result = [];
    foreach (item in items)
        result.append(f(item));
    return result;
}

// Calls f on each item for its effect; returns the items.
function apply(items, f) {
    foreach (item in items)
        f(item);
    return items;
}

// A new array: a followed by b.
function extended(a, b) {
    var result = clone a;
    result.extend(b);
    return result;
}

function leftFold(items, initial, f) {
    var value = initial;
    foreach (item in items)
        value = f(value, item);
    return value;
}

function sum(items) {
    return leftFold(items, 0, function(a, b) { return a + b; });
}

// items[from .. to), clamped to the array.
function sliced(items, from, to) {
    var count = items.len();
    from = from < 0 ? 0 : (from > count ? count : from);
    to = to < from ? from : (to > count ? count : to);
    return items.slice(from, to);
}

// The items' texts joined with the separator.
function joined(items, separator) {
    var text = "";
    foreach (i, item in items)
        text += (i > 0 ? separator : "") + item;
    return text;
}

// Inserts value at the front and drops the last item; the length stays.
function push_front_pop_back(items, value) {
    if (items.len() == 0)
        return items;
    items.insert(0, value);
    items.pop();
    return items;
}

function filter(items, pred) {
    var result = [];
    foreach (item in items)
        if (pred(item))
            result.append(item);
    return result;
}

function filterNonNull(items) {
    return filter(items, function(item) { return item != null; });
}
