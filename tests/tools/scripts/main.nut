// The sample's root file: joined with its library by the preprocessor.
#include "lib.nut"

payloads := [embed "data/empty.bin", embed "data/three.bin"];
lines := [];

function fail() {
    return lib_divide(1, 0);
}
