var _a1 = 1;
var B_2 = 2;
var abc = 3;
var ABC = 4;
print((_a1 + B_2 + abc + ABC) + "\n");
print(abc + " " + ABC + "\n");
