var d = { function _get(key) { return key + "?"; } };
var t = delegate d : { real = 1 };
print(t.len() + " " + t.rawin("real") + " " + t.rawin("ghost") + "\n");
print(t.ghost + "\n");
