// rand stays within [0, RAND_MAX]; srand makes the sequence repeat.
print((RAND_MAX > 0) + " " + typeof RAND_MAX + "\n");
srand(1234);
var first = [];
for (var i = 0; i < 5; ++i)
    first.append(rand());
srand(1234);
var same = true;
var inRange = true;
foreach (x in first) {
    var y = rand();
    same = same && x == y;
    inRange = inRange && x >= 0 && x <= RAND_MAX;
}
print("repeats " + same + " in range " + inRange + "\n");
