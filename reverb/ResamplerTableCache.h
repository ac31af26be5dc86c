#pragma once
// The phase tables designed during one chain build, one per output rate: every impulse of the
// build is converted with the same table, which for rates that reduce badly against 44,100 Hz is
// large (44,101 Hz: 2.8 million floats) and costly to design. Safe to use from several threads.

#include "reverb/cSRC.h"

#include <map>
#include <memory>
#include <mutex>

namespace halvo::tarrow::audioprocessor {

class ResamplerTableCache {
  public:
    // The table for converting 44,100 Hz to outRate (up or down), designed on first request.
    // Throws as cSRC's designs do.
    std::shared_ptr<const cSRC::PhaseTable> get(int outRate);

  private:
    std::mutex mutex;
    std::map<int, std::shared_ptr<const cSRC::PhaseTable>> tables;
};

} // namespace halvo::tarrow::audioprocessor
