var s = "";
for (var i = 0; i < 5; i++) s += i;
print(s + "\n");
var count = 0;
for (;;) {
    count++;
    if (count == 4) break;
}
print(count + "\n");
for (var k = 10; k > 0; k -= 3) print(k + "\n");
var outer = 0;
for (outer = 0; outer < 3; outer++) {}
print(outer + "\n");
