class Config {
    static kMax = 8;
    size = 1;
    function max() { return kMax; }
    function grow() { kMax = 9; }
}
var c = Config();
var other = Config();
foreach (attempt in [function() { c.kMax = 99; }, function() { c.grow(); },
                     function() { c.max = function() { return 0; }; }]) {
    try {
        attempt();
        print("written\n");
    } catch (e) {
        print("refused\n");
    }
}
print(Config.kMax + " " + c.kMax + " " + other.max() + " " + c.max() + "\n");
c.size = 4;
print(c.size + " " + other.size + " " + Config.size + "\n");
Config.kMax = 16;
print(c.kMax + " " + other.max() + "\n");
