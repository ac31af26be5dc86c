// The one bounded copy into callers' character buffers.

#include "toolkit_multiwindow/BoundedText.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace bounded_text_test {

using Toolkit::BoundedText;

TEST(BoundedText, CopiesWhatFitsAlwaysTerminatesAndReportsTheWholeLength) {
    const struct {
        const char* text;
        std::size_t size;
        const char* written;
    } cases[] = {
        {"Bypass", 16, "Bypass"}, {"Bypass", 7, "Bypass"}, {"Bypass", 6, "Bypas"},
        {"Bypass", 2, "B"},       {"Bypass", 1, ""},       {"", 4, ""},
    };
    for (const auto& c : cases) {
        char buffer[16];
        std::memset(buffer, 'x', sizeof buffer);
        EXPECT_EQ(BoundedText::copy(c.text, buffer, c.size), std::strlen(c.text)) << c.size;
        EXPECT_STREQ(buffer, c.written) << c.size;
        // Nothing beyond the terminator is touched.
        const std::size_t end = std::strlen(c.written) + 1;
        for (std::size_t i = end; i < sizeof buffer; ++i)
            EXPECT_EQ(buffer[i], 'x') << c.size << " at " << i;
    }
}

TEST(BoundedText, ANullBufferOrNoRoomWritesNothing) {
    EXPECT_EQ(BoundedText::copy("text", nullptr, 8), 4u);
    char buffer[2] = {'x', 'x'};
    EXPECT_EQ(BoundedText::copy("text", buffer, 0), 4u);
    EXPECT_EQ(buffer[0], 'x');
}

} // namespace bounded_text_test
