var v = newthread(function() {});
foreach (n in ["call", "wakeup", "getstatus", "weakref", "tostring"]) print(n + " " + (typeof v[n]) + "\n");
