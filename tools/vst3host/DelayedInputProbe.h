#pragma once
// Tells whether a block's outputs are exactly its inputs delayed by the reported latency: the dry
// signal alone, which the plug-in plays until its first chain is built (and always where the hall
// cannot play). A host that waits "until the hall answers" waits until this is no longer so.
// Output channels beyond the first bus's inputs are compared with its last input channel.

#include <vector>

namespace halvo::vst3host {

class ProcessBlock;

class DelayedInputProbe {
  public:
    DelayedInputProbe(const ProcessBlock& block, int blockSize, int latency);

    // Before the block's new input is written: keeps the input of the block just played.
    void keepInput(ProcessBlock& block);
    // After the block has been processed.
    bool outputIsDelayedInput(ProcessBlock& block) const;

  private:
    int blockSize;
    int latency;
    std::vector<std::vector<float>> previous; // each input channel's last block, buses in order
};

} // namespace halvo::vst3host
