calls := 0;
class Probe {
    present = "here";
    function _get(key) {
        ::calls++;
        return "missing " + key;
    }
}
var p = Probe();
print(p.present + " " + calls + "\n");
print(p.absent + " " + calls + "\n");
