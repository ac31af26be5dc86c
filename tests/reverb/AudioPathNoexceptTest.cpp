// Everything that runs per audio block promises not to throw, from the plug-in's process down to
// the convolution segments, the queue and lock operations and the parameter drain. The list is
// checked when this file compiles; the test only makes it part of the suite.

#include "common/utils/RealtimeThreadPool.h"
#include "dsp/AudioThreadScheduling.h"
#include "dsp/CPUConvolver.h"
#include "dsp/ConvolutionEngine.h"
#include "dsp/FadedProcessor.h"
#include "dsp/IConvolver.h"
#include "dsp/PartitionSegment.h"
#include "dsp/QConvolutionBuffer.h"
#include "dsp/QConvolutionReverb.h"
#include "dsp/QLib.h"
#include "dsp/RealFFT.h"
#include "platform/DispatchSemaphore.h"
#include "reverb/DelayedBypass.h"
#include "reverb/DelayedInput.h"
#include "reverb/ImpulseAudioProcessor.h"
#include "reverb/Plugin.h"
#include "reverb/PositionChainProcessing.h"
#include "reverb/PositionProcessorChain.h"
#include "reverb/SilenceGate.h"
#include "toolkit_multiwindow/AudioPluginFinal.h"
#include "toolkit_multiwindow/Benaphore.h"
#include "toolkit_multiwindow/BoundedMpmcQueue.h"
#include "toolkit_multiwindow/DenormalFlushGuard.h"
#include "toolkit_multiwindow/LightReadWriteLock.h"
#include "toolkit_multiwindow/LightReadWriteLockRecursive.h"
#include "toolkit_multiwindow/LightweightSemaphore.h"
#include "toolkit_multiwindow/ParameterRegistry.h"
#include "toolkit_multiwindow/RecursiveBenaphore.h"

#include <cstdint>
#include <gtest/gtest.h>
#include <utility>

namespace audio_path_noexcept_test {

namespace {

using std::declval;
float** const kBuffers = nullptr;
const float* const* const kConstBuffers = nullptr;

// The host's call and the plug-in below it.
static_assert(noexcept(declval<AudioPluginFinal<halvo::tarrow::Plugin>&>().process(kBuffers, kBuffers, 0)));
static_assert(noexcept(declval<halvo::tarrow::Plugin&>().process(kBuffers, kBuffers, 0)));
static_assert(noexcept(
    declval<halvo::tarrow::audioprocessor::ImpulseAudioProcessor&>().process(kBuffers, kBuffers, 0)));
static_assert(noexcept(declval<halvo::tarrow::audioprocessor::ImpulseAudioProcessor&>().restart()));
static_assert(noexcept(
    declval<halvo::tarrow::audioprocessor::ImpulseAudioProcessor::Faded&>().process(kBuffers, kBuffers, 0)));
static_assert(noexcept(halvo::tarrow::audioprocessor::processPositionChain(
    declval<halvo::tarrow::audioprocessor::PositionProcessorChain&>(), kBuffers, kBuffers, 0)));
static_assert(noexcept(declval<halvo::tarrow::SilenceGate&>().shouldRun(kConstBuffers, 0, 0)));
static_assert(noexcept(declval<halvo::tarrow::SilenceGate&>().afterEngine(kConstBuffers, 0, 0)));
static_assert(noexcept(declval<halvo::tarrow::DelayedBypass&>().beginBlock(kConstBuffers, 0, 0, false)));
static_assert(noexcept(declval<const halvo::tarrow::DelayedBypass&>().write(nullptr, 0)));
static_assert(noexcept(declval<halvo::tarrow::DelayedBypass&>().crossfade(kBuffers, 0)));
static_assert(noexcept(declval<halvo::tarrow::DelayedInput&>().delay(kConstBuffers, 0, 0, 0, kBuffers)));
static_assert(noexcept(declval<halvo::tarrow::DelayedInput&>().play(kConstBuffers, 0, kBuffers, 0, 0, 0)));
static_assert(noexcept(declval<const halvo::tarrow::DelayedInput&>().limit(nullptr, 0)));
static_assert(noexcept(Toolkit::DenormalFlushGuard(true)));

// Parameters: the block's drain and apply.
static_assert(noexcept(declval<Toolkit::ParameterRegistry&>().drainChanges()));
static_assert(noexcept(declval<Toolkit::ParameterRegistry&>().applyChanges()));
static_assert(noexcept(declval<Toolkit::ParameterRegistry&>().applyDrainedChanges()));
static_assert(noexcept(declval<Toolkit::ParameterRegistry&>().applyChange(0)));

// Convolution.
static_assert(noexcept(declval<QConvolutionReverb&>().reset()));
static_assert(noexcept(declval<halvo::dsp::QConvolutionBuffer&>().process(kBuffers, kConstBuffers, 0,
                                                                          nullptr)));
static_assert(noexcept(declval<halvo::dsp::QConvolutionBuffer&>().clear()));
static_assert(noexcept(declval<halvo::dsp::IConvolver&>().process(kBuffers, kBuffers, 0)));
static_assert(noexcept(declval<halvo::dsp::CPUConvolver&>().process(kBuffers, kBuffers, 0)));
static_assert(noexcept(declval<halvo::dsp::CPUConvolver&>().reset(-1, -1)));
static_assert(noexcept(declval<halvo::dsp::ConvolutionEngine&>().process(kConstBuffers, kBuffers)));
static_assert(noexcept(declval<halvo::dsp::ConvolutionEngine&>().restart()));
static_assert(noexcept(declval<halvo::dsp::AudioThreadScheduling&>().observeCallingThread()));
static_assert(noexcept(declval<halvo::dsp::PartitionSegment&>().tick()));
static_assert(noexcept(declval<halvo::dsp::PartitionSegment&>().process()));
static_assert(noexcept(declval<halvo::dsp::PartitionSegment&>().collectJob()));
static_assert(noexcept(declval<halvo::dsp::RealFFT&>().forward(nullptr, nullptr, nullptr)));
static_assert(noexcept(declval<halvo::dsp::RealFFT&>().inverse(nullptr, nullptr, nullptr)));
static_assert(noexcept(declval<const QLib&>().addInPlace(declval<float*>(), nullptr, 0)));
static_assert(noexcept(declval<const QLib&>().multiplyInPlace(declval<float*>(), nullptr, 0)));
static_assert(noexcept(declval<const QLib&>().complexMultiplyAdd(nullptr, nullptr, nullptr, nullptr, nullptr,
                                                                 nullptr, 0)));

// Queues, semaphores and locks the audio thread touches.
static_assert(noexcept(declval<BoundedMpmcQueue<std::uint32_t>&>().tryEnqueue(std::uint32_t{})));
static_assert(noexcept(declval<BoundedMpmcQueue<std::uint32_t>&>().tryDequeue(declval<std::uint32_t&>())));
static_assert(
    noexcept(declval<halvo::RealtimeThreadPool&>().enqueue(declval<halvo::RealtimeThreadPool::Task>())));
static_assert(noexcept(declval<halvo::RealtimeThreadPool&>().signal()));
static_assert(noexcept(dispatch_semaphore_wait(nullptr, DISPATCH_TIME_NOW)));
static_assert(noexcept(dispatch_semaphore_signal(nullptr)));
static_assert(noexcept(declval<LightweightSemaphore&>().tryWait()));
static_assert(noexcept(declval<LightweightSemaphore&>().signal()));
static_assert(noexcept(declval<Benaphore&>().tryLock()));
static_assert(noexcept(declval<Benaphore&>().try_lock()));
static_assert(noexcept(declval<Benaphore&>().unlock()));
static_assert(noexcept(declval<RecursiveBenaphore&>().tryLock()));
static_assert(noexcept(declval<RecursiveBenaphore&>().try_lock()));
static_assert(noexcept(declval<RecursiveBenaphore&>().unlock()));
static_assert(noexcept(declval<Toolkit::LightReadWriteLock&>().tryLockRead()));
static_assert(noexcept(declval<Toolkit::LightReadWriteLock&>().unlockRead()));
static_assert(noexcept(declval<Toolkit::LightReadWriteLock&>().tryLockWrite()));
static_assert(noexcept(declval<Toolkit::LightReadWriteLock&>().unlockWrite()));
static_assert(noexcept(declval<Toolkit::LightReadWriteLockRecursive&>().tryLockRead()));
static_assert(noexcept(declval<Toolkit::LightReadWriteLockRecursive&>().unlockRead()));

TEST(AudioPathNoexcept, EveryPerBlockCallPromisesNotToThrow) {
    SUCCEED() << "checked by the static assertions of this file";
}

} // namespace

} // namespace audio_path_noexcept_test
