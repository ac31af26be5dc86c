function classify(n) {
    if (n < 0) return "negative";
    else if (n == 0) return "zero";
    else if (n < 10) {
        return "small";
    }
    else return "large";
}
foreach (n in [-5, 0, 7, 42]) print(n + " " + classify(n) + "\n");
if (false) print("no\n");
print("done\n");
