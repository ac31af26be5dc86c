print('a' + "\n");
print(('A' + 1).tochar() + "\n");
print('\n' + "\n");
print('\\' + "\n");
print('\'' + "\n");
print('\x41' + "\n");
print((typeof 'x') + "\n");
