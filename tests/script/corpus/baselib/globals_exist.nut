var names = ["seterrorhandler", "setdebughook", "enabledebuginfo", "getroottable", "setroottable",
             "getconsttable", "setconsttable", "assert", "print", "compilestring", "collectgarbage",
             "suspend", "array", "type", "newthread", "getstackinfos"];
foreach (n in names) print(n + " " + (typeof getroottable()[n]) + "\n");
