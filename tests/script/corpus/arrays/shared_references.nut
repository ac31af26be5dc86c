var a = [1, 2];
var b = a;
b.append(3);
print(a.len() + "\n");
var grid = [[1, 2], [3, 4]];
print(grid[1][0] + "\n");
grid[0][1] = 9;
print(grid[0][1] + "\n");
