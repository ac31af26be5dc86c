#pragma once

// The offline script compiler: dialect text in, compiled stream out. Embed names resolve against the
// working folder of the process; errors are reported as "file:line:column: message" and leave no
// output file behind.

#include <iosfwd>
#include <string>

namespace halvo::tools {

class ScriptCompiler {
  public:
    struct Options {
        std::string input;
        std::string output; // empty: compile (and list) only
        // The source name of the root function and of its errors; empty: the input path as given.
        // A name that does not depend on the folder keeps the stream's bytes the same everywhere.
        std::string name;
        bool list = false;
    };

    // Parses the command line; false with a usage text on `err` when it does not make sense.
    static bool parseArguments(int argc, const char* const* argv, Options& options, std::ostream& err);

    // Returns the process exit code: 0 on success.
    static int run(const Options& options, std::ostream& out, std::ostream& err);

    // Warns where "<" is directly followed by "-": an old new-slot that now compiles to a comparison.
    // Strings, comments and line directives are followed, so the warnings name the right file and line.
    static int warnOldNewSlots(const std::string& text, const std::string& sourceName, std::ostream& err);

    static const char* opcodeName(int opcode) noexcept;
};

} // namespace halvo::tools
