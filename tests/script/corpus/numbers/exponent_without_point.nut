// A text without "." is read as a base-10 integer up to the first character that is not a digit.
foreach (text in ["1e2", "2E3", "-7e1", "1.5e2", "3e"]) print(text + " " + text.tofloat() + " " + text.tointeger() + "\n");
