// _delslot answers for every key deleted from a table with that delegate, present or not.
seen := [];
var d = {
    function _delslot(key) {
        ::seen.append(key);
        return rawin(key) ? "kept " + rawget(key) : "none";
    }
};
var t = delegate d : {};
t.alpha := 1;
print((delete t.alpha) + " " + t.rawin("alpha") + "\n");
print((delete t.beta) + "\n");
print(t.rawdelete("alpha") + " " + t.rawin("alpha") + "\n");
print(seen.len() + " " + seen[0] + " " + seen[1] + "\n");
var plain = {gamma = 3};
print((delete plain.gamma) + " " + plain.rawin("gamma") + "\n");
