var values = [null, false, true, 0, 1, -1, 0.0, 0.5, "", "0", {}, []];
var names = ["null", "false", "true", "0", "1", "-1", "0.0", "0.5", "empty string", "string 0", "table", "array"];
foreach (i, v in values) print(names[i] + " " + (v ? "true" : "false") + "\n");
