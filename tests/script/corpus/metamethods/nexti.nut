class Countdown {
    from = 3;
    function _nexti(previdx) {
        if (previdx == null) return from;
        if (previdx > 1) return previdx - 1;
        return null;
    }
    function _get(idx) { return "tick" + idx; }
}
foreach (k, v in Countdown()) print(k + " " + v + "\n");
