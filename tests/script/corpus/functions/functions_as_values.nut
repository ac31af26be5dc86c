function apply(f, v) { return f(v); }
print(apply(function(x) { return x * x; }, 7) + "\n");
var ops = { add = function(a, b) { return a + b; } };
print(ops.add(2, 3) + "\n");
function maker() { return function(n) { return n + 1; }; }
print(maker()(41) + "\n");
var arr = [function() { return "in array"; }];
print(arr[0]() + "\n");
