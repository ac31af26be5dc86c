#pragma once
// A one-line progress bar for long renders, redrawn in place with a carriage return, on a
// terminal's stream (stderr). Redraws only when the shown percentage changes.

#include <cstdint>
#include <iosfwd>

namespace halvo::tools {

class ProgressBar {
  public:
    static constexpr int kWidth = 40;

    ProgressBar(std::ostream& stream, std::uint64_t total);

    // Whether a render of this many seconds shows a bar: always when forced, otherwise only on a
    // terminal and for files of at least kLongSeconds.
    static constexpr double kLongSeconds = 20.0;
    static bool wanted(bool forced, bool streamIsTerminal, double seconds);
    // Whether stderr is a terminal.
    static bool stderrIsTerminal();

    void update(std::uint64_t done);
    // Draws 100 % and ends the line.
    void finish();

  private:
    void draw(int percent);

    std::ostream& out;
    std::uint64_t total;
    int shown = -1;
    bool finished = false;
};

} // namespace halvo::tools
