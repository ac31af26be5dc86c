class Bag {
    store = null;
    constructor() { store = {}; }
    function _get(key) {
        if (key in store) return store[key];
        return "none:" + key;
    }
    function _set(key, value) { store[key] := value; }
}
var b = Bag();
b.colour = "red";
print(b.colour + "\n");
print(b.size + "\n");
print(b.store.len() + "\n");
