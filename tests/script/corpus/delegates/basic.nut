var base = {
    function hello() { return "hello " + name; },
    greeting = "hi"
};
var t = delegate base : { name = "t" };
print(t.hello() + "\n");
print(t.greeting + "\n");
print((t.parent == base) + "\n");
print(({}.parent == null) + "\n");
