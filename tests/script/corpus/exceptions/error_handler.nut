seterrorhandler(function(e) { print("handler saw " + e + "\n"); });
try {
    throw "handled";
} catch (x) {
    print("caught " + x + "\n");
}
throw "unhandled";
