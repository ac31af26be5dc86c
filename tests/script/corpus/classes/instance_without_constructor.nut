class K {
    v = 3;
    constructor() { v = 99; }
}
var raw = K.instance();
print(raw.v + "\n");
print(K().v + "\n");
print((raw instanceof K) + "\n");
