#include "support/HeapUsage.h"

#include <malloc.h>

#if defined(HALVO_SANITIZER_BUILD)
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#endif

namespace halvo::test {

std::size_t HeapUsage::bytesInUse() noexcept {
#if defined(HALVO_SANITIZER_BUILD)
    return __sanitizer_get_current_allocated_bytes();
#else
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
#endif
}

} // namespace halvo::test
