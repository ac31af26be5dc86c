class Counter {
    count = 0;
    step = 1;
    constructor(s) { step = s; }
    function bump() {
        count += step;
        return count;
    }
}
var c = Counter(5);
c.bump();
print(c.bump() + "\n");
var d = Counter(1);
print(d.bump() + " " + c.count + "\n");
print((typeof c) + " " + (typeof Counter) + "\n");
