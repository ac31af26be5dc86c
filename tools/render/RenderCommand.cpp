#include "tools/render/RenderCommand.h"

#include "tools/render/AudioFileReader.h"
#include "tools/render/AudioFileWriter.h"
#include "tools/render/ExampleSignal.h"
#include "tools/render/ParameterLookup.h"
#include "tools/render/ProgressBar.h"
#include "tools/render/RenderOptions.h"
#include "tools/render/RenderSummary.h"

#include "toolkit_multiwindow/PluginInterface.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <utility>

namespace halvo::tools {

namespace {

constexpr const char* kProgramName = "halvo_render";
// The member of the plug-in's custom state that holds the listening position.
constexpr const char* kPositionKey = "positionIndex";

std::string readWholeFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read \"" + path + "\"");
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad())
        throw std::runtime_error("cannot read \"" + path + "\"");
    return bytes;
}

// Beside the final file first, renamed when complete, as the audio writer does.
void writeWholeFile(const std::string& path, const std::string& bytes) {
    const std::string part = path + ".part";
    {
        std::ofstream out(part, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        out.close();
        if (!out) {
            std::remove(part.c_str());
            throw std::runtime_error("cannot write \"" + path + "\"");
        }
    }
    if (std::rename(part.c_str(), path.c_str()) != 0) {
        std::remove(part.c_str());
        throw std::runtime_error("cannot write \"" + path + "\"");
    }
}

std::uint64_t framesOf(double seconds, double sampleRate) {
    return static_cast<std::uint64_t>(std::llround(seconds * sampleRate));
}

} // namespace

RenderCommand::RenderCommand(RenderSession::PluginFactory pluginFactory)
    : factory(std::move(pluginFactory)) {}

int RenderCommand::run(int argc, const char* const* argv, std::ostream& out, std::ostream& err) const {
    RenderOptions options;
    try {
        options = RenderOptions::parse(argc, argv);
    } catch (const std::exception& error) {
        err << kProgramName << ": " << error.what() << '\n';
        return kExitBadOption;
    }
    return run(options, out, err);
}

int RenderCommand::run(const RenderOptions& options, std::ostream& out, std::ostream& err) const {
    if (options.help) {
        out << RenderOptions::usage();
        return kExitSuccess;
    }
    try {
        if (options.makeExample)
            writeExample(options, out);
        if (!options.input.empty())
            render(options, out, err);
        return kExitSuccess;
    } catch (const std::exception& error) {
        err << kProgramName << ": " << error.what() << '\n';
        return kExitFailure;
    }
}

void RenderCommand::writeExample(const RenderOptions& options, std::ostream& out) const {
    const ExampleSignal example(options.sampleRate.value_or(RenderOptions::kDefaultExampleRate));
    AudioFileWriter writer(*options.makeExample, ExampleSignal::kChannels, example.sampleRate());
    writer.write(example.channelPointers().data(), example.frames());
    writer.commit();
    out << "wrote the example to " << *options.makeExample << " (" << example.frames() << " samples, "
        << example.sampleRate() << " Hz)\n";
}

void RenderCommand::render(const RenderOptions& options, std::ostream& out, std::ostream& err) const {
    AudioFileReader reader(options.input);
    const double sampleRate = options.sampleRate.value_or(reader.sampleRate());

    RenderSession session(factory);
    session.configure(reader.channels(), sampleRate, options.blockSize);

    if (options.loadState)
        session.loadState(readWholeFile(*options.loadState));
    if (options.position)
        session.mergeCustomState({{kPositionKey, *options.position}});

    // Every value is read before anything renders, so a bad one fails before the output exists.
    const ParameterLookup lookup(session.plugin());
    std::vector<RenderSession::ParameterChange> changes;
    for (const auto& setting : options.settings) {
        const int index = lookup.find(setting.name);
        const float normalised = lookup.normalisedValue(index, setting.value);
        if (setting.seconds > 0.0)
            changes.push_back({framesOf(setting.seconds, sampleRate), index, normalised});
        else
            session.setParameter(index, normalised);
    }
    std::stable_sort(changes.begin(), changes.end(),
                     [](const auto& a, const auto& b) { return a.frame < b.frame; });

    const int pluginTail = session.plugin().getTailLength();
    const double tailSeconds =
        options.tailSeconds.value_or(pluginTail > 0 ? pluginTail / sampleRate : kDefaultTailSeconds);

    AudioFileWriter writer(options.output, session.outputChannels(), sampleRate);
    session.start();
    if (sampleRate != reader.sampleRate())
        err << kProgramName << ": note: the input's " << reader.sampleRate() << " Hz samples are played at "
            << sampleRate << " Hz, not resampled\n";

    RenderSummary summary(sampleRate, session.outputChannels(), session.latency());
    const std::uint64_t tailFrames = framesOf(tailSeconds, sampleRate);
    const auto expected = static_cast<std::uint64_t>(std::max<std::int64_t>(reader.frames(), 0)) + tailFrames;
    std::unique_ptr<ProgressBar> progress;
    if (ProgressBar::wanted(options.forceProgress, ProgressBar::stderrIsTerminal(),
                            static_cast<double>(expected) / sampleRate))
        progress = std::make_unique<ProgressBar>(err, expected);

    session.render([&](float* const* planar, std::size_t frames) { return reader.read(planar, frames); },
                   [&](const float* const* planar, std::size_t frames, bool tail) {
                       writer.write(planar, frames);
                       summary.add(planar, frames, tail);
                   },
                   tailFrames, changes,
                   [&](std::uint64_t frames) {
                       if (progress)
                           progress->update(frames);
                   });
    if (progress)
        progress->finish();
    writer.commit();

    if (options.saveState)
        writeWholeFile(*options.saveState, session.saveState());

    out << "wrote " << options.output << '\n';
    summary.print(out);
    if (writer.clipsAtFullScale() && summary.peak() > 1.0f)
        err << kProgramName
            << ": note: the output peaks above full scale and was clipped (write .wav to keep it)\n";
    if (session.latencyChangedDuringRender())
        err << kProgramName
            << ": note: the plug-in changed its latency while rendering; the first was used\n";
}

} // namespace halvo::tools
