try {
    throw "x";
} catch (err) {
    print(err + "\n");
}
try {
    print(err + "\n");
} catch (e) {
    print("err is gone\n");
}
