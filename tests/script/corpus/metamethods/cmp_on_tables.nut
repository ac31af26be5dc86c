var d = { function _cmp(o) { return rank - o.rank; } };
var lo = delegate d : { rank = 1 };
var hi = delegate d : { rank = 5 };
print((lo < hi) + " " + (hi < lo) + " " + (hi >= lo) + "\n");
