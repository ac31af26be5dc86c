class A { function who() { return "A"; } }
var alias = A;
print(alias().who() + "\n");
print((alias == A) + "\n");
var classes = [A, class { function who() { return "anonymous"; } }];
foreach (c in classes) print(c().who() + "\n");
