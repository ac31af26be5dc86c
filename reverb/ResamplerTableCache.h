#pragma once
// The phase tables designed during one chain build, one per output rate: every impulse of the
// build is converted with the same table. A rate that reduces badly against 44,100 Hz would need
// a table of one phase per output of a period of the pair (1,234,567 Hz: 79 million floats), so
// up-conversion tables are held to kMaxTableFloats: such a rate is converted at the nearest rate
// whose table fits, which moves the impulse's pitch and length by less than 0.002 % (common rates
// keep their own tables). Safe to use from several threads.

#include "reverb/cSRC.h"

#include <atomic>
#include <map>
#include <memory>
#include <mutex>

namespace halvo::tarrow::audioprocessor {

class ResamplerTableCache {
  public:
    // 16 MB: 65,536 up-conversion phases. Down-conversion tables keep to the same bound by
    // shortening their kernel (cSRC::maxDownTableFloats).
    static constexpr std::int64_t kMaxTableFloats = std::int64_t{1} << 22;

    // The rate whose table converts 44,100 Hz to outRate: outRate itself unless its
    // up-conversion table would exceed kMaxTableFloats, else the nearest rate above 44,100 Hz
    // whose table fits.
    static int tableRateFor(int outRate);

    // The table for converting 44,100 Hz to outRate (up or down), designed on first request at
    // tableRateFor(outRate) (its outRate tells). Throws as cSRC's designs do; null when the design
    // was cancelled (nothing is kept then).
    std::shared_ptr<const cSRC::PhaseTable> get(int outRate, const std::atomic<bool>* cancelled = nullptr);

  private:
    std::mutex mutex;
    std::map<int, std::shared_ptr<const cSRC::PhaseTable>> tables;
};

} // namespace halvo::tarrow::audioprocessor
