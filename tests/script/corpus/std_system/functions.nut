// Dates of fixed times in UTC, and the types the other functions return.
var d = date(0, 'u');
print(d.year + "-" + d.month + "-" + d.day + " " + d.hour + ":" + d.min + ":" + d.sec + " wday " + d.wday + " yday " + d.yday + "\n");
d = date(1000000000, 'u');
print(d.year + "-" + d.month + "-" + d.day + " " + d.hour + ":" + d.min + ":" + d.sec + " wday " + d.wday + " yday " + d.yday + "\n");
print(typeof time() + " " + typeof clock() + " " + typeof date() + "\n");
print((time() > 1000000000) + "\n");
print(getenv("HALVO_SURELY_UNSET_VARIABLE") + "\n");
print(typeof getenv("PATH") + "\n");
try {
    date(0, 'x');
} catch (e) {
    print("date format: " + e + "\n");
}
try {
    remove("no_such_file_here.txt");
} catch (e) {
    print("remove: " + e + "\n");
}
try {
    rename("no_such_file_here.txt", "other.txt");
} catch (e) {
    print("rename: " + e + "\n");
}
