class Widget </ kind = "knob" /> {
    </ min = 0, max = 10 />
    value = 5;
    </ label = "Reset" />
    function reset() { value = 0; }
}
print(Widget.getattributes(null).kind + "\n");
var va = Widget.getattributes("value");
print(va.min + " " + va.max + "\n");
print(Widget.getattributes("reset").label + "\n");
Widget.setattributes("value", { unit = "dB" });
print(Widget.getattributes("value").unit + "\n");
