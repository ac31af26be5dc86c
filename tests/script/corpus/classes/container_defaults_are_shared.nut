class S {
    list = [];
    count = 0;
}
var a = S(), b = S();
a.list.append(1);
a.count = 5;
print(b.list.len() + " " + b.count + "\n");
