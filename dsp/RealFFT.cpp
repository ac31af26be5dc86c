#include "dsp/RealFFT.h"

#include "dsp/QConverror.h"
#include "dsp/SampleBuffer.h"
#include "platform/ModuleResources.h"

#include <algorithm>
#include <cstdlib>
#include <fftw3.h>
#include <map>
#include <mutex>
#include <new>
#include <stdexcept>
#include <utility>

namespace halvo::dsp {

namespace {

// More than any SIMD width FFTW uses, so every buffer of ours counts as aligned to its plans.
constexpr std::size_t kBufferAlignment = 64;

float* allocateFloats(std::size_t count) {
    const std::size_t bytes =
        (sizeof(float) * count + kBufferAlignment - 1) / kBufferAlignment * kBufferAlignment;
    auto* buffer = static_cast<float*>(std::aligned_alloc(kBufferAlignment, bytes));
    if (!buffer)
        throw std::bad_alloc();
    std::fill(buffer, buffer + count, 0.0f);
    return buffer;
}

// An object's own buffers are sample blocks, so that the large ones are mapped like the engine's
// other buffers; the planner's scratch buffers stay with the allocator.
float* allocateSamples(std::size_t count) {
    try {
        return SampleBuffer::allocate(count);
    } catch (const QConverror&) {
        throw std::bad_alloc();
    }
}

constexpr double kPlanningSecondsPerPlan = 0.005;

struct Plans {
    fftwf_plan forward = nullptr;
    fftwf_plan inverse = nullptr;
};

// One pair of measured plans per size for the whole process. FFTW's planner keeps process-wide
// tables and is not re-entrant, so every planner call, and every cache's map, is under the one
// planner mutex; only execution is safe on several threads at once.
//
// Every transform holds a share of the cache it plans from, and the module holds one from the
// first transform to its exit: the plans go with the last of them, so no order of ends can free
// them under a transform (a build still running on a loader while the module exits keeps them).
// The process's exit never drops the module's share: the segment workers of an engine still alive
// may run a plan while the process exits.
constinit std::mutex plannerMutex;

class PlanCache {
  public:
    ~PlanCache() {
        const std::lock_guard<std::mutex> lock(plannerMutex);
        for (const auto& [size, made] : plans) {
            fftwf_destroy_plan(made.forward);
            fftwf_destroy_plan(made.inverse);
        }
    }

    // Under plannerMutex. Plans on scratch buffers of its own, because measuring overwrites them.
    Plans plansFor(int size) {
        const auto found = plans.find(size);
        if (found != plans.end())
            return found->second;
        const std::unique_ptr<float, decltype(&std::free)> time(allocateFloats(std::size_t(size)),
                                                                &std::free);
        const std::unique_ptr<float, decltype(&std::free)> bins(allocateFloats(2 * std::size_t(size / 2 + 1)),
                                                                &std::free);
        auto* complexBins = reinterpret_cast<fftwf_complex*>(bins.get());
        // Measuring every candidate costs seconds for the larger sizes, and the first chain of a
        // process waits for it; past this the planner takes the best it has timed so far.
        fftwf_set_timelimit(kPlanningSecondsPerPlan);
        Plans made;
        made.forward = fftwf_plan_dft_r2c_1d(size, time.get(), complexBins, FFTW_MEASURE);
        made.inverse = fftwf_plan_dft_c2r_1d(size, complexBins, time.get(), FFTW_MEASURE);
        if (!made.forward || !made.inverse) {
            if (made.forward)
                fftwf_destroy_plan(made.forward);
            if (made.inverse)
                fftwf_destroy_plan(made.inverse);
            throw std::bad_alloc();
        }
        plans.emplace(size, made);
        return made;
    }

    // Under plannerMutex.
    int count() const { return static_cast<int>(plans.size()); }

  private:
    std::map<int, Plans> plans;
};

// The module's share. Constant-initialised and held through a pointer: nothing here is destroyed
// as the process exits. Under plannerMutex.
constinit std::shared_ptr<PlanCache>* moduleShare = nullptr;

void endModuleShare() noexcept {
    std::shared_ptr<PlanCache>* ending = nullptr;
    {
        const std::lock_guard<std::mutex> lock(plannerMutex);
        ending = std::exchange(moduleShare, nullptr);
    }
    // Outside the lock: the last share destroys the plans under it.
    delete ending;
}

// Under plannerMutex.
const std::shared_ptr<PlanCache>& planCache() {
    if (moduleShare == nullptr) {
        moduleShare = new std::shared_ptr<PlanCache>(std::make_shared<PlanCache>());
        platform::ModuleResources::endAtModuleExit(&endModuleShare);
    }
    return *moduleShare;
}

// The plans were made on buffers with our alignment; other arrays may only be handed to them
// when FFTW sees the same alignment.
bool usableInPlace(const float* array) {
    return fftwf_alignment_of(const_cast<float*>(array)) == 0;
}

} // namespace

void RealFFT::BufferFree::operator()(float* buffer) const {
    SampleBuffer::release(buffer);
}

RealFFT::RealFFT(int size_) : size(size_) {
    if (size < 2)
        throw std::invalid_argument("FFT size must be at least 2");
    time = Buffer(allocateSamples(std::size_t(size)));
    bins = Buffer(allocateSamples(2 * std::size_t(getBinCount())));
    const std::lock_guard<std::mutex> lock(plannerMutex);
    const std::shared_ptr<PlanCache>& cache = planCache();
    const Plans plans = cache->plansFor(size);
    forwardPlan = plans.forward;
    inversePlan = plans.inverse;
    planOwner = cache;
}

// The plans belong to the cache; the last share of it destroys them.
RealFFT::~RealFFT() = default;

int RealFFT::getPlannedSizeCount() {
    const std::lock_guard<std::mutex> lock(plannerMutex);
    return planCache()->count();
}

void RealFFT::forward(const float* realIn, float* realOut, float* imagOut) noexcept {
    const int count = getBinCount();
    // The real-to-complex transform leaves its input alone, so the caller's array may be used.
    float* in = const_cast<float*>(realIn);
    if (!usableInPlace(in)) {
        std::copy(realIn, realIn + size, time.get());
        in = time.get();
    }
    float* interleaved = bins.get();
    fftwf_execute_dft_r2c(forwardPlan, in, reinterpret_cast<fftwf_complex*>(interleaved));
    for (int k = 0; k < count; ++k) {
        realOut[k] = interleaved[2 * k];
        imagOut[k] = interleaved[2 * k + 1];
    }
}

void RealFFT::inverse(const float* realIn, const float* imagIn, float* realOut) noexcept {
    const int count = getBinCount();
    // The complex-to-real transform overwrites its input, so it always works on our own bins.
    float* interleaved = bins.get();
    for (int k = 0; k < count; ++k) {
        interleaved[2 * k] = realIn[k];
        interleaved[2 * k + 1] = imagIn[k];
    }
    // Bin 0 and the Nyquist bin of an even size are real; what the caller holds there is ignored.
    interleaved[1] = 0.0f;
    if (size % 2 == 0)
        interleaved[2 * count - 1] = 0.0f;
    float* out = usableInPlace(realOut) ? realOut : time.get();
    fftwf_execute_dft_c2r(inversePlan, reinterpret_cast<fftwf_complex*>(interleaved), out);
    if (out != realOut)
        std::copy(out, out + size, realOut);
}

} // namespace halvo::dsp
