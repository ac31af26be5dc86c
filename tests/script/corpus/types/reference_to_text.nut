function shape(v) {
    var s = "" + v;
    var cut = s.find(" : 0x");
    return s.slice(0, cut + 5) + "..." + s.slice(s.len() - 1);
}
class K {}
function gen() { yield 1; }
print(shape({}) + "\n");
print(shape([]) + "\n");
print(shape(function() {}) + "\n");
print(shape(print) + "\n");
print(shape(K) + "\n");
print(shape(K()) + "\n");
print(shape(gen()) + "\n");
print(shape({}.tostring()) + "\n");
print(shape([1].tostring()) + "\n");
