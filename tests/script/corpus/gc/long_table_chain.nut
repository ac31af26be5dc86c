var head = null;
for (var i = 0; i < 200000; i++) head = { next = head };
collectgarbage();
var depth = 0;
for (var node = head; node != null; node = node.next) depth++;
print(depth + "\n");
head = null;
collectgarbage();
print("released\n");
