function fail() { throw "from function"; }
print("start\n");
fail();
