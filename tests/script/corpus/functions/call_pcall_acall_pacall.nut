function describe(a, b) { return this.name + ":" + a + "," + b; }
var env = { name = "env" };
print(describe.call(env, 1, 2) + "\n");
print(describe.pcall(env, 3, 4) + "\n");
print(describe.acall([env, 5, 6]) + "\n");
print(describe.pacall([env, 7, 8]) + "\n");
