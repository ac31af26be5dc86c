#pragma once
// The render host's whole job behind main(): read the command line, write the example or render a
// file through a plug-in made by the factory, print the summary. Every failure becomes one line on
// the error stream and a non-zero exit code; no output file is left behind by a failed render.

#include "tools/render/RenderSession.h"

#include <iosfwd>

namespace halvo::tools {

class RenderOptions;

class RenderCommand {
  public:
    static constexpr int kExitSuccess = 0;
    static constexpr int kExitFailure = 1;   // a file, the plug-in or a value refused the job
    static constexpr int kExitBadOption = 2; // the command line itself
    static constexpr double kDefaultTailSeconds = 4.0;

    explicit RenderCommand(RenderSession::PluginFactory factory);

    int run(int argc, const char* const* argv, std::ostream& out, std::ostream& err) const;
    int run(const RenderOptions& options, std::ostream& out, std::ostream& err) const;

  private:
    void writeExample(const RenderOptions& options, std::ostream& out) const;
    void render(const RenderOptions& options, std::ostream& out, std::ostream& err) const;

    RenderSession::PluginFactory factory;
};

} // namespace halvo::tools
