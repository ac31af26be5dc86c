;;
if (true) ; else print("no\n");
for (var i = 0; i < 2; i++) ;
print("done\n");
