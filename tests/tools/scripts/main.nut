// The sample's root file: joined with its library by the preprocessor.
#include "lib.nut"

payloads := [embed "data/empty.bin", embed "data/three.bin"];
lines := [];

function fail() {
    var quotient = lib_divide(1, 0); // kept out of tail position, so this frame shows in the stack
    return quotient;
}
