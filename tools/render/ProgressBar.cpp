#include "tools/render/ProgressBar.h"

#include <unistd.h>

#include <algorithm>
#include <ostream>
#include <string>

namespace halvo::tools {

ProgressBar::ProgressBar(std::ostream& stream, std::uint64_t totalUnits) : out(stream), total(totalUnits) {}

bool ProgressBar::wanted(bool forced, bool streamIsTerminal, double seconds) {
    return forced || (streamIsTerminal && seconds >= kLongSeconds);
}

bool ProgressBar::stderrIsTerminal() {
    return ::isatty(STDERR_FILENO) == 1;
}

void ProgressBar::update(std::uint64_t done) {
    if (finished)
        return;
    const std::uint64_t clamped = std::min(done, total);
    const int percent = total == 0 ? 100 : static_cast<int>(clamped * 100 / total);
    if (percent != shown)
        draw(percent);
}

void ProgressBar::finish() {
    if (finished)
        return;
    if (shown != 100)
        draw(100);
    out << '\n' << std::flush;
    finished = true;
}

void ProgressBar::draw(int percent) {
    shown = percent;
    const int filled = percent * kWidth / 100;
    out << "\rrendering [" << std::string(static_cast<std::size_t>(filled), '#')
        << std::string(static_cast<std::size_t>(kWidth - filled), '.') << "] " << percent << " %"
        << std::flush;
}

} // namespace halvo::tools
