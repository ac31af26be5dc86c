#include "tools/hallpack/HallResponseSynthesiser.h"

#include "tools/hallpack/HallModel.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace halvo::tools {

namespace {

constexpr double decay60 = 6.907755278982137; // ln(1000): 60 dB of amplitude
constexpr double wallReflection = 0.82;
constexpr double levelAtOneMetre = 4.0;
constexpr double tailLevel = 0.01;    // RMS of the tail where it is fully built up
constexpr double tailDelay = 0.008;   // after the direct sound, seconds
constexpr double tailBuildUp = 0.030; // seconds

// The tail's three bands: split points (Hz), levels, and reverb times relative to the middle
// band's. Fourth-order splits keep each band's decay its own.
constexpr double lowSplit = 400.0;
constexpr double highSplit = 3000.0;
constexpr double lowLevel = 1.3, middleLevel = 1.0, highLevel = 0.45;
constexpr double lowTimeFactor = 2.1 / 1.8, highTimeFactor = 1.2 / 1.8;

// A Butterworth section (Q 1/sqrt 2), twice in a row: a fourth-order Linkwitz-Riley split.
class SplitFilter {
  public:
    SplitFilter(bool highPass, double frequency, double rate) {
        const double w0 = 2.0 * std::numbers::pi * frequency / rate;
        const double cs = std::cos(w0), alpha = std::sin(w0) / std::numbers::sqrt2;
        const double a0 = 1.0 + alpha;
        const double b0 = (highPass ? (1.0 + cs) : (1.0 - cs)) / 2.0;
        b[0] = b0 / a0;
        b[1] = (highPass ? -2.0 * b0 : 2.0 * b0) / a0;
        b[2] = b0 / a0;
        a[0] = -2.0 * cs / a0;
        a[1] = (1.0 - alpha) / a0;
    }
    double operator()(double x) { return section(1, section(0, x)); }

  private:
    double section(int i, double x) {
        const double y = b[0] * x + z[i][0];
        z[i][0] = b[1] * x - a[0] * y + z[i][1];
        z[i][1] = b[2] * x - a[1] * y;
        return y;
    }
    double b[3] = {};
    double a[2] = {};
    double z[2][2] = {};
};

std::uint64_t splitMix(std::uint64_t x) {
    x += 0x9e3779b97f4a7c15ull;
    x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ull;
    x = (x ^ (x >> 27)) * 0x94d049bb133111ebull;
    return x ^ (x >> 31);
}

// A small deterministic generator; its output does not depend on the standard library.
class Noise {
  public:
    explicit Noise(std::uint64_t seed) : state(seed) {}
    double uniform() { return static_cast<double>(splitMix(state++) >> 11) * 0x1.0p-53; }
    // Near-Gaussian, unit variance.
    double gaussian() { return (uniform() + uniform() + uniform() + uniform() - 2.0) * std::sqrt(3.0); }

  private:
    std::uint64_t state;
};

// Cardioid-leaning pickup: 1 on axis, 0.6 from behind.
double pickup(const Point& axis, const Point& from, const Point& at) {
    Point d{from.x - at.x, from.y - at.y, from.z - at.z};
    const double length = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    const double cosine = (axis.x * d.x + axis.y * d.y + axis.z * d.z) / length;
    return 0.8 + 0.2 * cosine;
}

double imageCoordinate(int n, double size, double source) {
    return n * size + ((n % 2 == 0) ? source : size - source);
}

double distance(const Point& a, const Point& b) {
    return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) + (a.z - b.z) * (a.z - b.z));
}

} // namespace

HallResponseSynthesiser::HallResponseSynthesiser(std::uint64_t seed, HallResponseSettings settings)
    : seed(seed), settings(settings) {}

int HallResponseSynthesiser::directSample(int position, int angle, int microphone) const {
    const double seconds = HallModel::directDistance(position, angle, microphone) / HallModel::speedOfSound;
    return static_cast<int>(std::lround(seconds * settings.sampleRate));
}

std::vector<float> HallResponseSynthesiser::synthesise(int position, int angle, int microphone) const {
    const double rate = settings.sampleRate;
    const auto length = static_cast<std::size_t>(settings.seconds * rate);
    std::vector<double> response(length, 0.0);
    const Point at = HallModel::microphone(position, angle, microphone);
    const Point axis = HallModel::aim(angle, microphone);
    const Point source = HallModel::source();
    const Point room = HallModel::roomSize();

    auto place = [&](double seconds, double amplitude, const double* shape, int taps) {
        const auto start = static_cast<std::size_t>(std::lround(seconds * rate));
        for (int i = 0; i < taps && start + i < length; ++i)
            response[start + i] += amplitude * shape[i];
    };

    // The direct sound: a short, slightly rounded click.
    const int direct = directSample(position, angle, microphone);
    const double directDistance = HallModel::directDistance(position, angle, microphone);
    static constexpr double directShape[] = {1.0, 0.35, -0.1};
    place(direct / rate, std::min(0.9, levelAtOneMetre / directDistance) * pickup(axis, source, at),
          directShape, 3);

    // Early reflections: image sources up to the second order, softened by each wall.
    static constexpr double reflectionShape[] = {0.55, 0.3, 0.12, 0.03};
    for (int i = -2; i <= 2; ++i)
        for (int j = -2; j <= 2; ++j)
            for (int k = -2; k <= 2; ++k) {
                const int order = std::abs(i) + std::abs(j) + std::abs(k);
                if (order == 0 || order > 2)
                    continue;
                const Point image{imageCoordinate(i, room.x, source.x), imageCoordinate(j, room.y, source.y),
                                  imageCoordinate(k, room.z, source.z)};
                const double d = distance(image, at);
                place(d / HallModel::speedOfSound,
                      std::pow(wallReflection, order) * levelAtOneMetre / d * pickup(axis, image, at),
                      reflectionShape, 4);
            }

    // The tail: noise split into three bands, each decaying at its own rate.
    const std::uint64_t key = splitMix(seed ^ splitMix(static_cast<std::uint64_t>(position) * 1000003u +
                                                       static_cast<std::uint64_t>(angle + 360) * 7919u +
                                                       static_cast<std::uint64_t>(microphone) * 131u));
    Noise noise(key);
    SplitFilter low(false, lowSplit, rate), middleHigh(true, lowSplit, rate),
        middleLow(false, highSplit, rate), high(true, highSplit, rate);
    // The stationary mix's RMS (band widths over the Nyquist band), so the tail's level does not
    // depend on the band weights.
    const double mixRms = std::sqrt(lowLevel * lowLevel * (lowSplit / (rate / 2)) +
                                    middleLevel * middleLevel * ((highSplit - lowSplit) / (rate / 2)) +
                                    highLevel * highLevel * (1.0 - highSplit / (rate / 2)));
    const std::size_t tailStart =
        static_cast<std::size_t>(direct) + static_cast<std::size_t>(tailDelay * rate);
    const double lowDecay = decay60 / (settings.reverbTime * lowTimeFactor * rate);
    const double middleDecay = decay60 / (settings.reverbTime * rate);
    const double highDecay = decay60 / (settings.reverbTime * highTimeFactor * rate);
    for (std::size_t n = tailStart; n < length; ++n) {
        const double x = noise.gaussian();
        const double t = static_cast<double>(n - tailStart);
        const double bands = lowLevel * low(x) * std::exp(-lowDecay * t) +
                             middleLevel * middleLow(middleHigh(x)) * std::exp(-middleDecay * t) +
                             highLevel * high(x) * std::exp(-highDecay * t);
        const double buildUp = 1.0 - std::exp(-t / (tailBuildUp * rate));
        response[n] += tailLevel * buildUp * bands / mixRms;
    }

    std::vector<float> samples(length);
    for (std::size_t n = 0; n < length; ++n)
        samples[n] = static_cast<float>(std::clamp(response[n], -0.999, 0.999));
    return samples;
}

std::vector<std::int32_t> HallResponseSynthesiser::quantise(const std::vector<float>& samples,
                                                            int bitsPerSample) {
    const double fullScale = std::ldexp(1.0, bitsPerSample - 1);
    std::vector<std::int32_t> whole(samples.size());
    for (std::size_t i = 0; i < samples.size(); ++i)
        whole[i] = static_cast<std::int32_t>(
            std::clamp(std::nearbyint(samples[i] * fullScale), -fullScale, fullScale - 1.0));
    return whole;
}

} // namespace halvo::tools
