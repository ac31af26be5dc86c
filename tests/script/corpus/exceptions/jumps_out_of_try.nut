var count = 0;
for (var i = 0; i < 10; i++) {
    try {
        if (i == 3) break;
        count++;
    } catch (e) {
    }
}
print(count + "\n");
function early() {
    try {
        return "from try";
    } catch (e) {
        return "from catch";
    }
    return "after";
}
print(early() + "\n");
for (var j = 0; j < 3; j++) {
    try {
        continue;
    } catch (e) {
    }
}
try {
    throw "after loops";
} catch (e) {
    print(e + "\n");
}
