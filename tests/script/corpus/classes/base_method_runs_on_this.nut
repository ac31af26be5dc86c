class A {
    v = 0;
    function set(x) { v = x; }
}
class B extends A {
    function init() { A.set(5); return v; }
}
print(B().init() + " " + A.v + "\n");
print(A().v + "\n");
