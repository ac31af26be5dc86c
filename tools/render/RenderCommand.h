#pragma once
// The render host's whole job behind main(): read the command line, write the example or render a
// file through a plug-in made by the factory, print the summary. Every failure becomes one line on
// the error stream and a non-zero exit code; no output file is left behind by a failed render, and
// an output that names the input file (by device and inode, whatever the spelling) is refused
// before anything is written. After the render, and before anything is written, a second instance
// measures the plug-in's own impulse response at the same settings for the summary (see
// ResponseMeasurement). A failed allocation anywhere in the process (see AllocationWatch) fails the
// run with "out of memory", and output that cannot be printed fails it too.

#include "tools/render/RenderSession.h"

#include <functional>
#include <iosfwd>
#include <string>
#include <vector>

namespace halvo::tools {

class RenderOptions;

class RenderCommand {
  public:
    static constexpr int kExitSuccess = 0;
    static constexpr int kExitFailure = 1;   // a file, the plug-in or a value refused the job
    static constexpr int kExitBadOption = 2; // the command line itself
    static constexpr double kDefaultTailSeconds = 4.0;

    // The titles of the listening positions a plug-in offers, in their order (a position is its
    // index). A command given this checks --position against the list and names the position in
    // the summary; without it the host knows no positions.
    using PositionTitles = std::function<std::vector<std::string>(Toolkit::PluginInterface&)>;

    // buildFailed tells the render and its measurement apart from what the plug-in played without
    // the chain it was asked for (see RenderSession::BuildCheck).
    explicit RenderCommand(RenderSession::PluginFactory factory, PositionTitles positionTitles = {},
                           RenderSession::BuildCheck buildFailed = {});

    int run(int argc, const char* const* argv, std::ostream& out, std::ostream& err) const;
    int run(const RenderOptions& options, std::ostream& out, std::ostream& err) const;

  private:
    void writeExample(const RenderOptions& options, std::ostream& out) const;
    void render(const RenderOptions& options, std::ostream& out, std::ostream& err) const;

    RenderSession::PluginFactory factory;
    PositionTitles positionTitles;
    RenderSession::BuildCheck buildFailed;
};

} // namespace halvo::tools
