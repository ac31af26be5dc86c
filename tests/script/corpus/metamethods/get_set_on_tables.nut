log := [];
var d = {
    function _get(key) { return key + "?"; },
    function _set(key, value) { ::log.append(key + "=" + value); }
};
var t = delegate d : { real = 1 };
print(t.real + " " + t.ghost + "\n");
t.phantom = 5;
print(log.len() + " " + log[0] + "\n");
t.real = 2;
print(t.real + " " + log.len() + "\n");
