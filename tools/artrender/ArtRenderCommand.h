#pragma once
// The art renderer's command line:
//
//   halvo_artrender INPUT.svg OUTPUT.png [--size WIDTHxHEIGHT] [--scale S]
//   halvo_artrender --jobs LIST
//
// The list form renders many pictures in one process (the build renders every picture at once).

#include "tools/artrender/ArtRenderJob.h"

#include <ostream>
#include <string>
#include <vector>

namespace halvo::tools {

class ArtRenderCommand {
  public:
    // Throws std::invalid_argument with one line for anything it cannot take. argv[0] is skipped.
    static ArtRenderCommand parse(const std::vector<std::string>& arguments);
    static std::string usage();

    // Renders every job; a failing job is reported on `errors` and the others still run.
    // Returns 0 when all succeeded, 1 otherwise.
    int run(std::ostream& errors) const;
    // Runs one job; false with a message on `errors`.
    static bool runJob(const ArtRenderJob& job, std::ostream& errors);

    bool help = false;
    std::vector<ArtRenderJob> jobs;
};

} // namespace halvo::tools
