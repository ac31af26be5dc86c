#include "script/sqrat/ErrorGuard.h"

namespace Sqrat {

SQInteger ErrorGuard::raise(HSQUIRRELVM v, const char* message) noexcept {
    try {
        return sq_throwerror(v, message);
    } catch (...) {
        // Out of memory for the message itself: the call still fails, with the previous error text.
        return SQ_ERROR;
    }
}

} // namespace Sqrat
