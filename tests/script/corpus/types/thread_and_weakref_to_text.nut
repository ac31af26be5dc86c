function shape(s) {
    var cut = s.find(" : 0x");
    return s.slice(0, cut + 5) + "..." + s.slice(s.len() - 1);
}
var target = {};
print(shape(newthread(function() {}).tostring()) + "\n");
print(shape(target.weakref().tostring()) + "\n");
print(shape((function() {}).tostring()) + "\n");
class K {}
print(shape(K.tostring()) + "\n");
print(shape(K().tostring()) + "\n");
