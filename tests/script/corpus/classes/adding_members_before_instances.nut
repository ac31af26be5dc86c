class M { a = 1; }
M.extra := function() { return "extra"; };
M.num := 7;
var m = M();
print(m.extra() + " " + m.num + "\n");
try {
    M.late := 1;
    print("added\n");
} catch (e) {
    print("locked\n");
}
