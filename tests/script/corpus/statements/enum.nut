enum Colour { Red, Green, Blue }
enum Level { Low = 10, High = 20 }
enum Words { first = "one", second = 2.5 }
print(Colour.Red + " " + Colour.Green + " " + Colour.Blue + "\n");
print(Level.Low + " " + Level.High + "\n");
print(Words.first + " " + Words.second + "\n");
function high() { return Level.High; }
print(high() + "\n");
