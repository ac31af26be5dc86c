assert(true);
assert(1);
assert("text");
print("passed\n");
assert(false);
print("not reached\n");
