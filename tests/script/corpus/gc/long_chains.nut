var head = null;
for (var i = 0; i < 1000000; i++) head = [head];
collectgarbage();
var depth = 0;
for (var node = head; node != null; node = node[0]) depth++;
print(depth + "\n");
head = null;
collectgarbage();
print("released\n");
