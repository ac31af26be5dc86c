class Acc {
    total = 0;
    function add(n) {
        total += n;
        return this;
    }
    function addTwice(n) {
        add(n);
        add(n);
        return total;
    }
}
print(Acc().addTwice(4) + "\n");
print(Acc().add(1).add(2).total + "\n");
