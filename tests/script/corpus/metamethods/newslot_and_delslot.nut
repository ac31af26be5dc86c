created := [];
var d = {
    function _newslot(key, value) { ::created.append(key + ":" + value); },
    function _delslot(key) { ::created.append("del " + key); }
};
var t = delegate d : {};
t.alpha := 1;
print(created.len() + " " + created[0] + "\n");
print(t.rawin("alpha") + "\n");
delete t.beta;
print(created[1] + "\n");
