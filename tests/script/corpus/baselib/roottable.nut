var root = getroottable();
root.added := "yes";
print(added + "\n");
print((::getroottable() == root) + "\n");
print((root.print == print) + "\n");
print((typeof root) + "\n");
