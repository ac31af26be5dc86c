class Meter {
    function _typeof() { return "Meter"; }
}
print((typeof Meter()) + "\n");
var d = { function _typeof() { return "custom"; } };
print((typeof (delegate d : {})) + "\n");
print(type(Meter()) + "\n");
