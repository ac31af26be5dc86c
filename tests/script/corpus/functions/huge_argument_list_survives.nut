var args = [this];
for (var i = 0; i < 100000; i++) args.append(i);
function count(...) { return vargc; }
try {
    count.acall(args);
} catch (e) {
}
print("survived\n");
print(count.acall([this, 1, 2, 3]) + "\n");
