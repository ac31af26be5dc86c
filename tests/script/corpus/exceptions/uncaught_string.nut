print("before\n");
throw "boom";
print("after\n");
