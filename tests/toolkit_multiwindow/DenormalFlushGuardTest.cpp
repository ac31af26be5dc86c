// The one denormal flush of the audio paths: on for a scope, the previous mode back after it.

#include "toolkit_multiwindow/DenormalFlushGuard.h"

#include <gtest/gtest.h>

#include <limits>

namespace denormal_flush_guard_test {

using Toolkit::DenormalFlushGuard;

// True when the smallest denormal survives a multiplication, i.e. nothing is flushed.
bool denormalsSurvive() {
    volatile float tiny = std::numeric_limits<float>::denorm_min();
    volatile float one = 1.0f;
    return tiny * one != 0.0f;
}

TEST(DenormalFlushGuard, FlushesForItsScopeAndRestoresAfter) {
#if !(defined(__x86_64__) || defined(__i386__) || defined(__aarch64__))
    GTEST_SKIP() << "no flush-to-zero mode known for this processor";
#endif
    ASSERT_TRUE(denormalsSurvive());
    {
        const DenormalFlushGuard flush(true);
        EXPECT_FALSE(denormalsSurvive());
        {
            // Nested: the inner guard restores the flushing mode of the outer one.
            const DenormalFlushGuard inner(true);
            EXPECT_FALSE(denormalsSurvive());
        }
        EXPECT_FALSE(denormalsSurvive());
    }
    EXPECT_TRUE(denormalsSurvive());
}

TEST(DenormalFlushGuard, ADisabledGuardChangesNothing) {
    {
        const DenormalFlushGuard flush(false);
        EXPECT_TRUE(denormalsSurvive());
    }
    EXPECT_TRUE(denormalsSurvive());
}

} // namespace denormal_flush_guard_test
