class Config {
    static kMax = 8;
    static kName = "cfg";
    function max() { return kMax; }
}
print(Config.kMax + " " + Config.kName + "\n");
print(Config().max() + "\n");
