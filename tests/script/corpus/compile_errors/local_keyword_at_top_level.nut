var before = 1;
local x = 1;
