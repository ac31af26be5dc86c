var t = {};
try {
    t.x = 5;
    print("assigned\n");
} catch (e) {
    print(e + "\n");
}
print(t.len() + "\n");
