class A </ tag = "a" /> {
    v = 1;
}
class B extends A {
    function probe() {
        var made = A.instance();
        return typeof made + " " + (made instanceof A) + " " + (made instanceof B) + " " +
               A.getattributes(null).tag + " " + A.rawin("v");
    }
}
print(B().probe() + "\n");
print(A.instance().getclass() == A);
print("\n");
