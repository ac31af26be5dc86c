#include "script/sqrat/Exception.h"

#include <utility>

namespace Sqrat {

Exception::Exception(std::string message) : message_(std::move(message)) {}

} // namespace Sqrat
