var events = [];
function inner(x) { return x * 2; }
function outer() { return inner(3) + 1; }
setdebughook(function(type, source, line, name) : (events) {
    if (type != 'l')
        events.append(type.tochar() + " " + name + " " + source);
});
var r = outer();
setdebughook(null);
print(r + "\n");
foreach (e in events) print(e + "\n");
