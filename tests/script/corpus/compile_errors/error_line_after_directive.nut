var a = 1;
var b = 2;
# 40 "other.nut"
local y = 2;
