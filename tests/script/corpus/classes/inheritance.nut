class Animal {
    name = "animal";
    constructor(n) { name = n; }
    function speak() { return name + " makes a sound"; }
    function kind() { return "animal"; }
}
class Dog extends Animal {
    function speak() { return name + " barks"; }
}
var d = Dog("rex");
print(d.speak() + "\n");
print(d.kind() + "\n");
print(Animal("cat").speak() + "\n");
print((d instanceof Animal) + " " + (d instanceof Dog) + "\n");
print((d.getclass() == Dog) + "\n");
