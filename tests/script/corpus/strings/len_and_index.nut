var s = "hello";
print(s.len() + "\n");
print(s[0] + " " + s[4] + "\n");
print(s[1].tochar() + "\n");
try {
    print(s[5] + "\n");
} catch (e) {
    print("index refused\n");
}
print("".len() + "\n");
