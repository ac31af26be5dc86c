#pragma once
// The bypassed signal and the switch to and from it. Hosts compensate the latency the plug-in
// reports whether it is bypassed or not, so the bypassed output is the input delayed by exactly
// that latency, bit for bit, and a switch either way crossfades between it and the processed
// output over kFadeSeconds. The engine plays on while bypassed, so either way the fade starts at
// once. The delayed input is the plug-in's one DelayedInput, which every block feeds.
//
// Threads: prepare on the main thread under the plug-in's configuration lock (it allocates); the
// rest on the audio thread, where nothing allocates, waits or throws.

#include <vector>

namespace halvo::tarrow {

class DelayedInput;

class DelayedBypass {
  public:
    static constexpr double kFadeSeconds = 0.02;

    explicit DelayedBypass(DelayedInput& input) : input(input) {}

    // Room for channels inputs in blocks of up to maxBlockSize samples; the delayed input is
    // cleared and the switch stands where bypassed says, without a fade.
    void prepare(int channels, int latency, int maxBlockSize, double sampleRate, bool bypassed);

    // At the start of a block, before anything writes the outputs (they may be the inputs): feeds
    // the delayed input and keeps the block's delayed copy of the first channels inputs (at most
    // the prepared count, of at most the prepared block size); takes the switch's position.
    void beginBlock(const float* const* inputs, int channels, int numSamples, bool bypassed) noexcept;
    // After beginBlock: the block has no processed output (the engine has no chain yet), so it is
    // the delayed input, as a block that cannot be processed is; a processed block that follows
    // crossfades from it as from a bypass.
    void standIn() noexcept {
        mix = 1.0f;
        standingIn = true;
    }
    // Whether the whole block is the delayed input.
    bool isComplete() const noexcept { return mix == 1.0f && (target == 1.0f || standingIn); }
    // The host reset its stream: nothing of the last pass is delayed into the next, and the switch
    // stands where it was set, without a crossfade under way. Not on the audio thread while it plays.
    void restart() noexcept;

    // The delayed input of one output channel (silence past the recorded channels).
    void write(float* output, int channel) const noexcept;
    // Crossfades the processed outputs with the delayed input along the switch's ramp.
    void crossfade(float* const* outputs, int numOutputs) noexcept;

  private:
    const float* delayed(int channel) const noexcept;

    DelayedInput& input;
    // Per channel: the block's delayed copy.
    std::vector<std::vector<float>> delayedBlocks;
    std::vector<float*> delayedPointers;
    std::vector<float> silence;
    int latency = 0;
    int recorded = 0;
    int blockLength = 0;
    float step = 1.0f;
    float mix = 0.0f; // 0 the processed output, 1 the delayed input
    float target = 0.0f;
    bool standingIn = false;
};

} // namespace halvo::tarrow
