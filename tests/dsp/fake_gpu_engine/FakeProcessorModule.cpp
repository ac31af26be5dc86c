// A stand-in for the maker's processor module: a direct convolver of every input with one
// impulse per input/output pair, summed per output, in double precision and without delay of
// its own. It reads the processor record and the messages of the convolver byte by byte and
// refuses anything that does not match them.
//
// Variants are built from this file: FAKE_MODULE_ID (the identifier), FAKE_MODULE_LOAD_FAILS
// (loading reports failure), FAKE_MODULE_NO_ENTRY (a library that is no module).

#include "FakeGpuEngineControl.h"
#include "FakeProcessorModuleApi.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <vector>

#ifndef FAKE_MODULE_ID
// The identifier the engine reports for this module through getModuleInfo.
#define FAKE_MODULE_ID L"halvo"
#endif

namespace {

// Messages and processor records must begin with these tags, read little-endian; anything else is
// refused.
constexpr uint32_t kMessageTag = 0xBFA177E7;
constexpr uint32_t kProcessorTag = 0xBFA177E8;
constexpr uint32_t kMaxChannels = 64;
// Largest impulse length per pair a set-impulses message may ask for.
constexpr uint32_t kMaxImpulseLength = 1u << 22;

// Assembles little-endian values regardless of host byte order, matching how the records are read
// byte by byte.
uint32_t readU32(const unsigned char* bytes) {
    return uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 | uint32_t(bytes[3]) << 24;
}

uint64_t readU64(const unsigned char* bytes) {
    return uint64_t(readU32(bytes)) | uint64_t(readU32(bytes + 4)) << 32;
}

// What fake_gpu_module_record returns; the mutex covers data because processors are created and
// messaged from the program's threads.
struct Record {
    std::mutex mutex;
    FakeModuleRecord data{};

    // Stores the full size but copies at most the capacity, so a longer payload is truncated while
    // its real size stays visible.
    void note(unsigned char* target, uint32_t& targetSize, const void* bytes, uint32_t size) {
        targetSize = size;
        std::memcpy(target, bytes, std::min<uint32_t>(size, FAKE_MODULE_RECORD_CAPACITY));
    }
};

Record record;

struct Convolver {
    uint32_t numInputs;
    uint32_t numOutputs;
    std::mutex mutex; // messages come from the program's threads, blocks from the device thread
    uint32_t length = 0;
    std::vector<float> impulses;              // [(input * numOutputs + output) * length + k]
    std::vector<std::vector<double>> history; // per input: the last length - 1 samples
    // Scratch buffer reused across blocks and inputs: history followed by the current block.
    std::vector<double> extended;

    Convolver(uint32_t inputs, uint32_t outputs) : numInputs(inputs), numOutputs(outputs), history(inputs) {}

    // Keeps length - 1 past samples per input, zeroed, so the next block starts as if preceded by
    // silence; before any impulse there is no history.
    void clearHistory() {
        for (auto& samples : history)
            samples.assign(length > 0 ? length - 1 : 0, 0.0);
    }

    // Layout: tag, kind, length at 8, pair count at 12, and at 16 a 64-bit address of a float
    // table indexed [input][output] in this process, each non-null entry holding newLength floats;
    // a null row or entry leaves that pair zero. Copying happens before the lock so process waits
    // only for the swap, which also clears history since its size depends on the length.
    bool setImpulses(const unsigned char* message) {
        const uint32_t newLength = readU32(message + 8);
        const uint32_t pairs = readU32(message + 12);
        const uint64_t address = readU64(message + 16);
        if (newLength == 0 || newLength > kMaxImpulseLength || pairs != numInputs * numOutputs ||
            address == 0)
            return false;
        auto table = reinterpret_cast<float***>(static_cast<uintptr_t>(address));
        std::vector<float> copied(size_t(pairs) * newLength, 0.0f);
        for (uint32_t i = 0; i < numInputs; ++i) {
            if (table[i] == nullptr)
                continue;
            for (uint32_t o = 0; o < numOutputs; ++o) {
                if (table[i][o] != nullptr)
                    std::copy(table[i][o], table[i][o] + newLength,
                              copied.begin() + std::ptrdiff_t((i * numOutputs + o) * size_t(newLength)));
            }
        }
        std::lock_guard<std::mutex> lock(mutex);
        impulses = std::move(copied);
        length = newLength;
        clearHistory();
        return true;
    }

    // The channel fields at 8 and 12 are read as signed so that -1 can be recognized.
    bool reset(const unsigned char* message) {
        const auto input = static_cast<int32_t>(readU32(message + 8));
        const auto output = static_cast<int32_t>(readU32(message + 12));
        // History is kept per input, so only every pair at once can be forgotten.
        if (input != -1 || output != -1)
            return false;
        std::lock_guard<std::mutex> lock(mutex);
        clearHistory();
        return true;
    }

    // Convolves each block against the stored history so the output continues across blocks:
    // output t sums h[k] times extended[tail + t - k]. For length 3, tail 2, t = 0 reads
    // extended[2], [1] and [0], the block's first sample and the two history samples before it.
    // The last tail samples of extended become the next history.
    void process(const float* const* inputs, float* const* outputs, uint32_t n) {
        std::lock_guard<std::mutex> lock(mutex);
        // Until an impulse is accepted, the processor outputs silence.
        if (length == 0) {
            for (uint32_t o = 0; o < numOutputs; ++o)
                std::fill(outputs[o], outputs[o] + n, 0.0f);
            return;
        }
        const size_t tail = length - 1;
        std::vector<std::vector<double>> sums(numOutputs, std::vector<double>(n, 0.0));
        for (uint32_t i = 0; i < numInputs; ++i) {
            extended.assign(history[i].begin(), history[i].end());
            extended.insert(extended.end(), inputs[i], inputs[i] + n);
            for (uint32_t o = 0; o < numOutputs; ++o) {
                const float* h = impulses.data() + (i * numOutputs + o) * size_t(length);
                for (uint32_t t = 0; t < n; ++t) {
                    double sum = 0.0;
                    const double* x = extended.data() + tail + t;
                    for (uint32_t k = 0; k < length; ++k)
                        sum += double(h[k]) * x[-std::ptrdiff_t(k)];
                    sums[o][t] += sum;
                }
            }
            history[i].assign(extended.end() - std::ptrdiff_t(tail), extended.end());
        }
        for (uint32_t o = 0; o < numOutputs; ++o)
            for (uint32_t t = 0; t < n; ++t)
                outputs[o][t] = static_cast<float>(sums[o][t]);
    }
};

int32_t load() {
#if defined(FAKE_MODULE_LOAD_FAILS)
    return 1;
#else
    return 0;
#endif
}

void* createProcessor(const void* parameters, uint32_t size, uint32_t* numInputs, uint32_t* numOutputs) {
    {
        std::lock_guard<std::mutex> lock(record.mutex);
        record.note(record.data.lastParameters, record.data.lastParametersSize, parameters, size);
    }
    // The parameters are recorded before validation, so tests can read refused records too. The
    // 20-byte layout: tag, version 1 at 4, input count at 12 and output count at 16, each from 1
    // to 64.
    if (parameters == nullptr || size != 20)
        return nullptr;
    const auto* bytes = static_cast<const unsigned char*>(parameters);
    const uint32_t inputs = readU32(bytes + 12);
    const uint32_t outputs = readU32(bytes + 16);
    if (readU32(bytes) != kProcessorTag || readU32(bytes + 4) != 1 || inputs < 1 || inputs > kMaxChannels ||
        outputs < 1 || outputs > kMaxChannels)
        return nullptr;
    *numInputs = inputs;
    *numOutputs = outputs;
    auto* made = new Convolver(inputs, outputs);
    std::lock_guard<std::mutex> lock(record.mutex);
    ++record.data.processorsMade;
    return made;
}

void destroyProcessor(void* processor) {
    delete static_cast<Convolver*>(processor);
}

// Every call is counted and recorded, accepted or not; kind 1, set impulses, must be 24 bytes and
// kind 2, reset, 16 bytes. Returns 0 only when accepted.
int32_t message(void* processor, const void* data, uint32_t size) {
    const auto* bytes = static_cast<const unsigned char*>(data);
    bool accepted = false;
    if (size >= 8 && readU32(bytes) == kMessageTag) {
        const uint32_t kind = readU32(bytes + 4);
        auto* convolver = static_cast<Convolver*>(processor);
        if (kind == 1 && size == 24)
            accepted = convolver->setImpulses(bytes);
        else if (kind == 2 && size == 16)
            accepted = convolver->reset(bytes);
    }
    std::lock_guard<std::mutex> lock(record.mutex);
    ++record.data.messages;
    record.note(record.data.lastMessage, record.data.lastMessageSize, data, size);
    // impulseLength changes only on an accepted set-impulses message.
    if (accepted && readU32(bytes + 4) == 1)
        record.data.impulseLength = readU32(bytes + 8);
    return accepted ? 0 : 1;
}

void process(void* processor, const float* const* inputs, float* const* outputs, uint32_t numSamples) {
    static_cast<Convolver*>(processor)->process(inputs, outputs, numSamples);
}

// Positional initializer: the order must match FakeModuleApi's fields.
const FakeModuleApi moduleApi = {FAKE_MODULE_ID, load, createProcessor, destroyProcessor, message, process};

} // namespace

extern "C" {

#if !defined(FAKE_MODULE_NO_ENTRY)
// Absent in the no-entry variant, which the engine then lists as a library with a null api.
__attribute__((visibility("default"))) const FakeModuleApi* fake_gpu_module_api(void) {
    return &moduleApi;
}
#endif

// Copies the whole record under its mutex, so a test sees one consistent snapshot.
__attribute__((visibility("default"))) void fake_gpu_module_record(FakeModuleRecord* out) {
    std::lock_guard<std::mutex> lock(record.mutex);
    *out = record.data;
}

} // extern "C"
