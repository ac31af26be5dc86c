#include "tools/render/RenderSession.h"

#include "toolkit_multiwindow/BoundedText.h"
#include "toolkit_multiwindow/HostTimeInfo.h"
#include "toolkit_multiwindow/PluginInterface.h"
#include "toolkit_multiwindow/SpeakerLayout.h"

#include <algorithm>
#include <bit>
#include <stdexcept>
#include <utility>

namespace halvo::tools {

namespace {

// State bits of the host time record (the VST 3 process context's flags).
constexpr std::uint32_t kTransportPlaying = 1u << 1;
constexpr std::uint32_t kProjectTimeMusicValid = 1u << 9;
constexpr std::uint32_t kTempoValid = 1u << 10;
constexpr std::uint32_t kTimeSignatureValid = 1u << 13;
constexpr double kTempo = 120.0;

// Layouts a file of this many channels is offered as.
std::vector<std::uint64_t> layoutsFor(int channels) {
    if (channels == 1)
        return {Toolkit::SpeakerLayout::Mono};
    if (channels == 2)
        return {Toolkit::SpeakerLayout::Stereo};
    std::vector<std::uint64_t> layouts;
    if (channels == 4)
        layouts.push_back(Toolkit::SpeakerLayout::Quadro);
    if (channels > 0 && channels <= Toolkit::kNumSpeakers)
        layouts.push_back((std::uint64_t{1} << channels) - 1);
    return layouts;
}

} // namespace

void RenderSession::PluginDestroyer::operator()(Toolkit::PluginInterface* plugin) const {
    plugin->destroy();
}

RenderSession::RenderSession(const PluginFactory& factory, BuildCheck buildCheck)
    : buildFailed(std::move(buildCheck)) {
    Toolkit::PluginInterface* created = factory ? factory() : nullptr;
    if (created == nullptr)
        throw std::runtime_error("the plug-in could not be created");
    pluginObject.reset(created);
    for (const int what : {Toolkit::PluginDestroyed, Toolkit::LatencyChanged, Toolkit::HostTimeInfoRequest,
                           Toolkit::HostNameRequest})
        pluginObject->addObserver(this, what);
}

RenderSession::~RenderSession() {
    if (pluginObject) {
        pluginObject->stop();
        // Destroying sends PluginDestroyed, which this observer answers while it still exists.
        pluginObject.reset();
    }
}

void RenderSession::configure(int channels, double sampleRate, int blockSize) {
    if (blockSize < 1 || blockSize > kMaxBlockSize)
        throw std::invalid_argument(std::string("block size ") + std::to_string(blockSize) +
                                    " is outside 1 to " + std::to_string(kMaxBlockSize));
    if (!(sampleRate >= 1.0))
        throw std::invalid_argument("sample rate must be positive");
    bool found = false;
    for (const std::uint64_t inMask : layoutsFor(channels)) {
        for (const std::uint64_t outMask : {inMask, Toolkit::SpeakerLayout::Stereo}) {
            if (pluginObject->isChannelConfigSupported3D(inMask, outMask, 1)) {
                pluginObject->setupChannelConfig3D(inMask, outMask, 1);
                found = true;
                break;
            }
        }
        if (found)
            break;
    }
    if (!found)
        throw std::invalid_argument(std::string("unsupported channel count ") + std::to_string(channels) +
                                    " (the plug-in " + pluginObject->getProductText() +
                                    " takes mono or stereo)");
    inputCount = pluginObject->getNumInputs();
    outputCount = pluginObject->getNumOutputs();
    if (inputCount != channels || outputCount < 1)
        throw std::invalid_argument(std::string("unsupported channel count ") + std::to_string(channels));
    pluginObject->setSampleRate(static_cast<float>(sampleRate));
    pluginObject->setBlockSize(blockSize);
    // A render is not real time: the plug-in may take the time it needs.
    pluginObject->setOffline(true);
    rate = sampleRate;
    block = blockSize;
}

std::string RenderSession::saveState() {
    char* data = nullptr;
    const int size = pluginObject->getState(&data);
    std::string chunk;
    if (data != nullptr && size > 0)
        chunk.assign(data, static_cast<std::size_t>(size));
    pluginObject->freeState(data);
    if (chunk.empty())
        throw std::runtime_error("the plug-in gave no state");
    return chunk;
}

void RenderSession::loadState(const std::string& chunk) {
    if (chunk.size() > static_cast<std::size_t>(INT32_MAX) ||
        !pluginObject->setState(chunk.data(), static_cast<int>(chunk.size())))
        throw std::runtime_error("the plug-in refused the state");
}

void RenderSession::mergeCustomState(const nlohmann::json& patch) {
    nlohmann::json chunk = nlohmann::json::parse(saveState(), nullptr, false);
    if (!chunk.is_object())
        throw std::runtime_error("the plug-in's state is not readable");
    chunk["data"]["custom"].merge_patch(patch);
    loadState(chunk.dump());
}

void RenderSession::setParameter(int index, float normalised) {
    pluginObject->setParameterEditing(index, true);
    pluginObject->setParameterValue(index, normalised);
    pluginObject->setParameterEditing(index, false);
}

void RenderSession::start() {
    if (rate <= 0.0)
        throw std::logic_error("configure the session before starting it");
    // A plug-in that could not start would pass the input through: no render of it is delivered.
    // (A failed allocation comes as std::bad_alloc.)
    if (!pluginObject->start() || !pluginObject->isStarted())
        throw std::runtime_error("the plug-in could not start");
    latencySamples = std::max(pluginObject->getLatency(), 0);
    started = true;
    latencyChanged = false;
}

RenderSession::Result RenderSession::render(const InputSource& input, const OutputSink& output,
                                            std::uint64_t tailFrames,
                                            const std::vector<ParameterChange>& changes,
                                            const ProgressCallback& progress) {
    if (!started)
        throw std::logic_error("start the session before rendering");
    const auto frames = static_cast<std::size_t>(block);
    std::vector<std::vector<float>> inputBuffers(static_cast<std::size_t>(inputCount),
                                                 std::vector<float>(frames));
    std::vector<std::vector<float>> outputBuffers(static_cast<std::size_t>(outputCount),
                                                  std::vector<float>(frames));
    std::vector<float*> inputs;
    std::vector<float*> outputs;
    for (auto& buffer : inputBuffers)
        inputs.push_back(buffer.data());
    for (auto& buffer : outputBuffers)
        outputs.push_back(buffer.data());
    std::vector<const float*> delivered(outputs.size());

    const auto latency = static_cast<std::uint64_t>(latencySamples);
    Result result;
    bool inputEnded = false;
    std::uint64_t processed = 0; // plug-in frames
    auto nextChange = changes.begin();

    // The input's first frame is where its signal starts, not a cut into one already playing: one
    // frame of silence before it says so to the plug-in, as a host's stopped transport does. Its
    // output is dropped; the compensation stands, since the plug-in's delay holds only silence.
    pluginObject->process(inputs.data(), outputs.data(), 1);

    // Plug-in frames needed: the latency, the input and the tail; known once the input ends.
    auto needed = [&] { return latency + result.inputFrames + tailFrames; };
    while (!inputEnded || processed < needed()) {
        std::size_t got = 0;
        if (!inputEnded) {
            got = input(inputs.data(), frames);
            result.inputFrames += got;
            inputEnded = got < frames;
        }
        for (auto& buffer : inputBuffers)
            std::fill(buffer.begin() + static_cast<std::ptrdiff_t>(got), buffer.end(), 0.0f);

        // Changes at input frame f belong to the block whose input holds f.
        while (nextChange != changes.end() && nextChange->frame < processed + frames) {
            setParameter(nextChange->index, nextChange->normalised);
            ++nextChange;
        }

        pluginObject->process(inputs.data(), outputs.data(), block);
        const std::uint64_t blockStart = processed;
        processed += frames;
        position = processed;

        // Output frame o of this block is plug-in frame blockStart + i; it is delivered when it
        // lies past the latency and inside the needed length.
        const std::uint64_t from = std::max(blockStart, latency);
        const std::uint64_t to = inputEnded ? std::min(processed, needed()) : processed;
        if (from < to) {
            const std::uint64_t firstOut = from - latency;
            const std::uint64_t count = to - from;
            // Frames past the input's end are the tail; the input's end is known once it came.
            const std::uint64_t tailStart = inputEnded ? result.inputFrames : UINT64_MAX;
            const std::uint64_t plainCount =
                tailStart > firstOut ? std::min(count, tailStart - firstOut) : std::uint64_t{0};
            const auto offset = static_cast<std::size_t>(from - blockStart);
            for (std::size_t channel = 0; channel < outputs.size(); ++channel)
                delivered[channel] = outputs[channel] + offset;
            if (plainCount > 0)
                output(delivered.data(), static_cast<std::size_t>(plainCount), false);
            if (count > plainCount) {
                for (std::size_t channel = 0; channel < outputs.size(); ++channel)
                    delivered[channel] = outputs[channel] + offset + plainCount;
                output(delivered.data(), static_cast<std::size_t>(count - plainCount), true);
            }
            result.outputFrames += count;
        }
        if (progress)
            progress(result.outputFrames);
    }
    // Changes scheduled past the end still take effect, as a host's last automation points do.
    for (; nextChange != changes.end(); ++nextChange)
        setParameter(nextChange->index, nextChange->normalised);
    if (buildFailed && buildFailed(*pluginObject))
        throw BuildFailure("the plug-in could not build its processing for the render (see its log)");
    return result;
}

bool RenderSession::notify(int what, void* data) {
    switch (what) {
    case Toolkit::LatencyChanged:
        if (started)
            latencyChanged = true;
        return true;
    case Toolkit::HostTimeInfoRequest: {
        auto* info = static_cast<Toolkit::HostTimeInfo*>(data);
        *info = Toolkit::HostTimeInfo{};
        info->state = kTransportPlaying | kProjectTimeMusicValid | kTempoValid | kTimeSignatureValid;
        info->sampleRate = rate;
        info->projectTimeSamples = static_cast<std::int64_t>(position);
        info->continuousTimeSamples = static_cast<std::int64_t>(position);
        info->tempo = kTempo;
        info->projectTimeMusic = rate > 0.0 ? static_cast<double>(position) / rate * kTempo / 60.0 : 0.0;
        info->timeSigNumerator = 4;
        info->timeSigDenominator = 4;
        return true;
    }
    case Toolkit::HostNameRequest: {
        Toolkit::BoundedText::copy(kHostName, static_cast<char*>(data), Toolkit::kHostNameBufferSize);
        return true;
    }
    default:
        return true;
    }
}

} // namespace halvo::tools
