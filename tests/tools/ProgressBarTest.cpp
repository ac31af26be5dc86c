#include "tools/render/ProgressBar.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>

namespace halvo::tools {
namespace progress_bar_test {
namespace {

TEST(ProgressBarTest, ShownWhenForcedOrOnATerminalForLongFiles) {
    const struct {
        bool forced;
        bool terminal;
        double seconds;
        bool shown;
    } cases[] = {
        {false, false, 600.0, false},
        {false, true, 5.0, false},
        {false, true, ProgressBar::kLongSeconds, true},
        {true, false, 1.0, true},
        {true, true, 0.0, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ProgressBar::wanted(c.forced, c.terminal, c.seconds), c.shown)
            << c.forced << c.terminal << c.seconds;
}

TEST(ProgressBarTest, RedrawsOnlyWhenThePercentageChangesAndEndsTheLine) {
    std::ostringstream out;
    ProgressBar bar(out, 1000);
    for (std::uint64_t done = 0; done <= 1000; done += 5)
        bar.update(done);
    bar.update(5000); // beyond the total counts as complete
    bar.finish();
    bar.finish();
    const std::string text = out.str();
    EXPECT_EQ(std::count(text.begin(), text.end(), '\r'), 101); // 0 % to 100 %, once each
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1);
    EXPECT_NE(text.find("[" + std::string(ProgressBar::kWidth, '#') + "] 100 %\n"), std::string::npos);
    EXPECT_NE(text.find("] 50 %"), std::string::npos);
}

TEST(ProgressBarTest, AnEmptyJobIsCompleteAtOnce) {
    std::ostringstream out;
    ProgressBar bar(out, 0);
    bar.update(0);
    bar.finish();
    const std::string text = out.str();
    EXPECT_EQ(std::count(text.begin(), text.end(), '\r'), 1);
    EXPECT_NE(text.find("100 %"), std::string::npos);
}

} // namespace
} // namespace progress_bar_test
} // namespace halvo::tools
