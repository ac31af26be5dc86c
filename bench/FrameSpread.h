#pragma once
// Mean, 99th percentile and worst of a set of frame times, as the frame benchmarks report them.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

namespace halvo::bench {

struct Spread {
    double mean = 0, p99 = 0, worst = 0;
};

inline Spread spreadOf(std::vector<double> values) {
    Spread s;
    if (values.empty())
        return s;
    std::sort(values.begin(), values.end());
    double sum = 0;
    for (double v : values)
        sum += v;
    s.mean = sum / static_cast<double>(values.size());
    const auto rank = static_cast<std::size_t>(std::ceil(0.99 * static_cast<double>(values.size())));
    s.p99 = values[std::min(values.size() - 1, rank - 1)];
    s.worst = values.back();
    return s;
}

} // namespace halvo::bench
