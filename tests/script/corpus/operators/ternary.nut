var x = 5;
print((x > 3 ? "big" : "small") + "\n");
print((x > 10 ? "huge" : x > 3 ? "big" : "small") + "\n");
print((null ? 1 : 2) + "\n");
print((0 ? 1 : 2) + "\n");
print(("" ? 1 : 2) + "\n");
var picked = true ? "yes" : "no";
print(picked + "\n");
