print(("abc" < "abd") + "\n");
print(("b" > "abc") + "\n");
print(("a" < "ab") + "\n");
print(("x" <= "x") + "\n");
print(("B" < "a") + "\n");
print(("same" == "same") + "\n");
