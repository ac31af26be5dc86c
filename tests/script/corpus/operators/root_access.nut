value := "root";
function show() {
    var value = "local";
    return value + " " + ::value;
}
print(show() + "\n");
::other := 5;
print(other + "\n");
::other = 6;
print(::other + "\n");
