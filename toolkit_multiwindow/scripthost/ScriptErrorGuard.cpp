#include "toolkit_multiwindow/scripthost/ScriptErrorGuard.h"

namespace Toolkit {

SQInteger ScriptErrorGuard::raise(HSQUIRRELVM v, const char* message) noexcept {
    return Sqrat::ErrorGuard::raise(v, message);
}

} // namespace Toolkit
