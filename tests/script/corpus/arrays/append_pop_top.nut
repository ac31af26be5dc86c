var a = [];
a.append(1);
a.append(2);
a.append(3);
print(a.len() + " " + a.top() + "\n");
var p = a.pop();
print(p + " " + a.len() + "\n");
print(a.top() + "\n");
try {
    [].pop();
    print("popped\n");
} catch (e) {
    print("empty pop refused\n");
}
try {
    [].top();
    print("top\n");
} catch (e) {
    print("empty top refused\n");
}
