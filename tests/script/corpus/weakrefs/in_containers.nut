function fill(holder, list) {
    var obj = [1, 2, 3];
    holder.w := obj.weakref();
    var t = { n = 1 };
    list.append(t.weakref());
    print((typeof holder.w) + " " + holder.w.len() + "\n");
    print((typeof list[0]) + " " + list[0].n + "\n");
}
var holder = {}, list = [];
fill(holder, list);
print((holder.w == null) + " " + (list[0] == null) + " " + list.len() + "\n");
