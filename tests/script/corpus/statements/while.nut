var i = 0, sum = 0;
while (i < 10) {
    i++;
    if (i % 2 == 0) continue;
    if (i > 7) break;
    sum += i;
}
print(i + " " + sum + "\n");
while (false) print("never\n");
