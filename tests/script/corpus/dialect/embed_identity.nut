function get() { return embed "data/three.bin"; }
var first = get();
var second = get();
print((first == second) + "\n");
var other = embed "data/three.bin";
print((first == other) + "\n");
var again = embed "data/three.bin";
print((other == again) + "\n");
