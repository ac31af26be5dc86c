gen := null;
function selfcheck() { yield ::gen.getstatus(); }
::gen = selfcheck();
print((resume ::gen) + "\n");
