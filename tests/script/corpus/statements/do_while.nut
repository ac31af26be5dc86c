var n = 0;
do {
    n++;
} while (n < 3);
print(n + "\n");
var m = 10;
do {
    m++;
} while (m < 3);
print(m + "\n");
var k = 0;
do {
    k++;
    if (k == 2) continue;
    if (k == 4) break;
} while (k < 10);
print(k + "\n");
