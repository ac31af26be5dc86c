class A {}
class B extends A {}
class C {}
var b = B();
print((b instanceof B) + "\n");
print((b instanceof A) + "\n");
print((b instanceof C) + "\n");
print((A() instanceof B) + "\n");
