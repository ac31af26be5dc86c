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
constexpr double lowTimeFactor = 2.1 / tarrow::kHallReverbTime,
                 highTimeFactor = 1.2 / tarrow::kHallReverbTime;
// The low band starts here: below it a hall's noise floor, not its reverberation.
constexpr double lowFloorFrequency = 20.0;
// Microphones and their preamplifiers are AC-coupled: everything the capsule hears passes a
// second-order high-pass here, so no response carries DC.
constexpr double couplingFrequency = 10.0;
// The pack's reader fades every response in over this long from its onset (the direct sound).
constexpr float readerFadeSeconds = 0.0002f;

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
    // One section alone: a second-order Butterworth filter.
    double secondOrder(double x) { return section(0, x); }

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

// Raised-cosine lobe of unit height over [start, start + length) of a wavelet of size taps.
std::vector<double> lobe(std::size_t start, std::size_t length, std::size_t size) {
    std::vector<double> shape(size, 0.0);
    for (std::size_t i = 0; i < length; ++i)
        shape[start + i] = 1.0 - std::cos(2.0 * std::numbers::pi * (i + 1.0) / (length + 1.0));
    return shape;
}

double area(const std::vector<double>& taps) {
    double total = 0.0;
    for (const double tap : taps)
        total += tap;
    return total;
}

double energy(const std::vector<double>& taps) {
    double total = 0.0;
    for (const double tap : taps)
        total += tap * tap;
    return total;
}

// What a linear fade-in over the first fadeTaps samples takes away from the area.
double areaLostToFade(const std::vector<double>& taps, std::size_t fadeTaps) {
    double lost = 0.0;
    for (std::size_t k = 0; k < std::min(fadeTaps, taps.size()); ++k)
        lost += taps[k] * (1.0 - static_cast<double>(k) / static_cast<double>(fadeTaps));
    return lost;
}

// A band-limited wavelet as an AC-coupled capsule records a short sound: the front taps, then a
// slow raised-cosine lobe that cancels the area, so the wavelet carries no DC. With fadeTaps, an
// undershoot over the samples after the first cancels what a linear fade-in over the first
// fadeTaps samples would take away, so the wavelet also stays free of DC when the pack's reader
// trims a response at this sound and fades it in; shaped like the fade's own weights, it does so
// with the least energy.
std::vector<double> waveletWithoutDc(const std::vector<double>& front, std::size_t fadeTaps) {
    constexpr std::size_t slowLength = 24;
    const std::size_t slowStart = std::max(front.size(), fadeTaps);
    std::vector<double> wavelet = front;
    wavelet.resize(slowStart + slowLength, 0.0);
    if (fadeTaps > 1) {
        std::vector<double> undershoot(wavelet.size(), 0.0);
        for (std::size_t k = 1; k < fadeTaps; ++k)
            undershoot[k] = 1.0 - static_cast<double>(k) / static_cast<double>(fadeTaps);
        const double scale = -areaLostToFade(wavelet, fadeTaps) / areaLostToFade(undershoot, fadeTaps);
        for (std::size_t k = 0; k < wavelet.size(); ++k)
            wavelet[k] += scale * undershoot[k];
    }
    const std::vector<double> slow = lobe(slowStart, slowLength, wavelet.size());
    const double scale = -area(wavelet) / area(slow);
    for (std::size_t k = 0; k < wavelet.size(); ++k)
        wavelet[k] += scale * slow[k];
    // The sound keeps the energy of its front taps: the undershoot reshapes it, it does not add to
    // the direct sound's weight against the tail.
    const double gain = std::sqrt(energy(front) / energy(wavelet));
    for (double& tap : wavelet)
        tap *= gain;
    return wavelet;
}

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

    // The direct sound: a short, slightly rounded click. The reader starts every response at it and
    // fades its first 0.2 ms in.
    const int direct = directSample(position, angle, microphone);
    const double directDistance = HallModel::directDistance(position, angle, microphone);
    const std::vector<double> directShape = waveletWithoutDc(
        {1.0, 0.35, -0.1}, static_cast<std::size_t>(static_cast<float>(rate) * readerFadeSeconds));
    place(direct / rate, std::min(0.9, levelAtOneMetre / directDistance) * pickup(axis, source, at),
          directShape.data(), static_cast<int>(directShape.size()));

    // Early reflections: image sources up to the second order, softened by each wall.
    static const std::vector<double> reflectionShape = waveletWithoutDc({0.55, 0.3, 0.12, 0.03}, 0);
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
                      reflectionShape.data(), static_cast<int>(reflectionShape.size()));
            }

    // The tail: noise split into three bands, each decaying at its own rate.
    const std::uint64_t key = splitMix(seed ^ splitMix(static_cast<std::uint64_t>(position) * 1000003u +
                                                       static_cast<std::uint64_t>(angle + 360) * 7919u +
                                                       static_cast<std::uint64_t>(microphone) * 131u));
    Noise noise(key);
    SplitFilter low(false, lowSplit, rate), lowFloor(true, lowFloorFrequency, rate),
        middleHigh(true, lowSplit, rate), middleLow(false, highSplit, rate), high(true, highSplit, rate);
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
        const double bands = lowLevel * low(lowFloor(x)) * std::exp(-lowDecay * t) +
                             middleLevel * middleLow(middleHigh(x)) * std::exp(-middleDecay * t) +
                             highLevel * high(x) * std::exp(-highDecay * t);
        const double buildUp = 1.0 - std::exp(-t / (tailBuildUp * rate));
        response[n] += tailLevel * buildUp * bands / mixRms;
    }

    SplitFilter coupling(true, couplingFrequency, rate);
    std::vector<float> samples(length);
    for (std::size_t n = 0; n < length; ++n)
        samples[n] = static_cast<float>(std::clamp(coupling.secondOrder(response[n]), -0.999, 0.999));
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
