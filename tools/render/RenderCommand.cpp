#include "tools/render/RenderCommand.h"

#include "tools/render/AudioFileReader.h"
#include "tools/render/AudioFileWriter.h"
#include "tools/render/ExampleSignal.h"
#include "tools/render/ParameterLookup.h"
#include "tools/render/PartFile.h"
#include "tools/render/ProgressBar.h"
#include "tools/render/RenderOptions.h"
#include "tools/render/RenderSummary.h"
#include "tools/render/ResponseMeasurement.h"

#include "toolkit_multiwindow/PluginInterface.h"

#include <nlohmann/json.hpp>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <utility>

namespace halvo::tools {

namespace {

constexpr const char* kProgramName = "halvo_render";
// The member of the plug-in's custom state that holds the listening position.
constexpr const char* kPositionKey = "positionIndex";
// The id of the host's bypass switch.
constexpr const char* kBypassId = "bypass";

std::string readWholeFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read \"" + path + "\"");
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad())
        throw std::runtime_error("cannot read \"" + path + "\"");
    return bytes;
}

// Written to a hidden file beside the final one, renamed into place only by commit.
std::unique_ptr<PartFile> stageWholeFile(const std::string& path, const std::string& bytes) {
    auto part = std::make_unique<PartFile>(path);
    std::ofstream out(part->path(), std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (!out)
        throw std::runtime_error("cannot write \"" + path + "\"");
    return part;
}

std::uint64_t framesOf(double seconds, double sampleRate) {
    return static_cast<std::uint64_t>(std::llround(seconds * sampleRate));
}

std::string numberText(double value) {
    std::ostringstream text;
    text << value;
    return text.str();
}

// The same file by device and inode, so that a link or another spelling of the path is caught;
// a file that does not exist yet is compared by its absolute path.
bool sameFile(const std::string& a, const std::string& b) {
    struct stat first {};
    struct stat second {};
    const bool firstExists = ::stat(a.c_str(), &first) == 0;
    const bool secondExists = ::stat(b.c_str(), &second) == 0;
    if (firstExists && secondExists)
        return first.st_dev == second.st_dev && first.st_ino == second.st_ino;
    if (firstExists != secondExists)
        return false;
    // Made absolute first: a relative path with no existing part stays relative otherwise.
    const auto resolved = [](const std::string& path) {
        std::error_code error;
        auto absolute = std::filesystem::absolute(path, error);
        if (!error)
            absolute = std::filesystem::weakly_canonical(absolute, error);
        return error ? std::filesystem::path(path).lexically_normal() : absolute;
    };
    return resolved(a) == resolved(b);
}

void refuseOutputOverInput(const std::string& input, const std::string& output) {
    if (sameFile(input, output))
        throw std::runtime_error("the output \"" + output +
                                 "\" is the input file; write the render to another file");
}

// The state must go to a file of its own, into a folder that takes it: checked before anything is
// rendered or written.
void checkStatePath(const std::string& state, const std::string& input, const std::string& output) {
    for (const std::string* audio : {&input, &output})
        if (sameFile(state, *audio))
            throw std::runtime_error("--save-state \"" + state + "\" names the " +
                                     (audio == &input ? "input" : "output") +
                                     " file; save the state to another file");
    std::error_code error;
    if (std::filesystem::is_directory(state, error))
        throw std::runtime_error("cannot write \"" + state + "\": it is a folder");
    const std::filesystem::path target(state);
    const std::string folder = target.has_parent_path() ? target.parent_path().string() : ".";
    if (::access(folder.c_str(), W_OK | X_OK) != 0)
        throw std::runtime_error("cannot write \"" + state + "\": " + std::strerror(errno));
}

// A file that ends before its header says: the render has what it holds.
void warnShortInput(std::ostream& err, const std::string& path, std::int64_t held, std::int64_t declared) {
    err << kProgramName << ": note: \"" << path << "\" ends early: it holds " << held << " of the "
        << declared << " samples per channel its header declares; rendered what it holds\n";
}

// "0 to 36 (0 Violin I, 1 Violin II, ...)" or a note that there are none.
std::string describePositions(const std::vector<std::string>& titles) {
    if (titles.empty())
        return "the plug-in has no listening positions (is its preset installed?)";
    std::string text = "0 to " + std::to_string(titles.size() - 1) + " (";
    for (std::size_t i = 0; i < titles.size(); ++i)
        text += (i > 0 ? ", " : "") + std::to_string(i) + " " + titles[i];
    return text + ")";
}

// The listening position a state holds, when it holds one.
std::optional<int> positionOf(const std::string& state) {
    const nlohmann::json chunk = nlohmann::json::parse(state, nullptr, false);
    if (!chunk.is_object() || !chunk.contains("data") || !chunk["data"].is_object())
        return std::nullopt;
    const nlohmann::json& data = chunk["data"];
    if (!data.contains("custom") || !data["custom"].is_object())
        return std::nullopt;
    const auto found = data["custom"].find(kPositionKey);
    if (found == data["custom"].end() || !found->is_number_integer())
        return std::nullopt;
    return found->get<int>();
}

} // namespace

RenderCommand::RenderCommand(RenderSession::PluginFactory pluginFactory, PositionTitles titles)
    : factory(std::move(pluginFactory)), positionTitles(std::move(titles)) {}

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
    refuseOutputOverInput(options.input, options.output);
    if (options.saveState)
        checkStatePath(*options.saveState, options.input, options.output);
    AudioFileReader reader(options.input);
    const bool endsEarly = reader.declaredFrames() && *reader.declaredFrames() > reader.frames();
    if (endsEarly)
        warnShortInput(err, options.input, reader.frames(), *reader.declaredFrames());
    if (!options.sampleRate && !(reader.sampleRate() >= RenderOptions::kMinSampleRate &&
                                 reader.sampleRate() <= RenderOptions::kMaxSampleRate))
        throw std::runtime_error("the input's sample rate of " + numberText(reader.sampleRate()) +
                                 " Hz lies outside " + numberText(RenderOptions::kMinSampleRate) + " to " +
                                 numberText(RenderOptions::kMaxSampleRate) + " Hz");
    const double sampleRate = options.sampleRate.value_or(reader.sampleRate());

    RenderSession session(factory);
    session.configure(reader.channels(), sampleRate, options.blockSize);

    if (options.loadState)
        session.loadState(readWholeFile(*options.loadState));
    std::optional<std::vector<std::string>> titles;
    if (positionTitles)
        titles = positionTitles(session.plugin());
    if (options.position) {
        if (titles && static_cast<std::size_t>(*options.position) >= titles->size())
            throw std::runtime_error("--position " + std::to_string(*options.position) +
                                     " is not a listening position: " + describePositions(*titles));
        session.mergeCustomState({{kPositionKey, *options.position}});
    } else if (titles && options.loadState) {
        const std::optional<int> loaded = positionOf(session.saveState());
        if (loaded && (*loaded < 0 || static_cast<std::size_t>(*loaded) >= titles->size()))
            throw std::runtime_error("the state \"" + *options.loadState + "\" holds position " +
                                     std::to_string(*loaded) +
                                     ", which is not a listening position: " + describePositions(*titles));
    }

    const int pluginTail = session.plugin().getTailLength();
    const double tailSeconds =
        options.tailSeconds.value_or(pluginTail > 0 ? pluginTail / sampleRate : kDefaultTailSeconds);
    const std::uint64_t tailFrames = framesOf(tailSeconds, sampleRate);
    const auto inputFrames = static_cast<std::uint64_t>(std::max<std::int64_t>(reader.frames(), 0));
    const auto renderFrames = static_cast<double>(inputFrames + tailFrames);

    // Every value is read before anything renders, so a bad one fails before the output exists.
    const ParameterLookup lookup(session.plugin());
    std::vector<RenderSession::ParameterChange> changes;
    for (const auto& setting : options.settings) {
        const int index = lookup.find(setting.name);
        const float normalised = lookup.normalisedValue(index, setting.value);
        if (setting.seconds > 0.0) {
            if (!(setting.seconds * sampleRate < renderFrames))
                throw std::invalid_argument("--set " + setting.name + "=" + setting.value + "@" +
                                            numberText(setting.seconds) +
                                            ": the time lies outside the render (0 to " +
                                            numberText(renderFrames / sampleRate) + " s)");
            changes.push_back({framesOf(setting.seconds, sampleRate), index, normalised});
        } else {
            session.setParameter(index, normalised);
        }
    }
    std::stable_sort(changes.begin(), changes.end(),
                     [](const auto& a, const auto& b) { return a.frame < b.frame; });
    // The settings the render starts with, for the measurement of the plug-in's own response.
    const std::string startState = session.saveState();
    const int bypass = session.plugin().getParameterIndex(kBypassId);
    const bool bypassed = bypass >= 0 && session.plugin().getParameterValue(bypass) >= 0.5f;

    AudioFileWriter writer(options.output, session.outputChannels(), sampleRate);
    session.start();
    if (sampleRate != reader.sampleRate())
        err << kProgramName << ": note: the input's " << reader.sampleRate() << " Hz samples are played at "
            << sampleRate << " Hz, not resampled\n";

    RenderSummary summary(sampleRate, session.outputChannels(), session.latency());
    const std::uint64_t expected = inputFrames + tailFrames;
    std::unique_ptr<ProgressBar> progress;
    if (ProgressBar::wanted(options.forceProgress, ProgressBar::stderrIsTerminal(),
                            static_cast<double>(expected) / sampleRate))
        progress = std::make_unique<ProgressBar>(err, expected);

    const RenderSession::Result rendered =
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
    if (!endsEarly && rendered.inputFrames < inputFrames)
        warnShortInput(err, options.input, static_cast<std::int64_t>(rendered.inputFrames),
                       static_cast<std::int64_t>(inputFrames));
    // The state is complete beside its file before the render replaces the output: a state that
    // cannot be written leaves the existing output as it was.
    std::unique_ptr<PartFile> state;
    if (options.saveState)
        state = stageWholeFile(*options.saveState, session.saveState());
    writer.commit();
    if (state)
        state->commit();

    if (titles) {
        const int position = positionOf(startState).value_or(0);
        summary.setPosition(position, position >= 0 && static_cast<std::size_t>(position) < titles->size()
                                          ? (*titles)[static_cast<std::size_t>(position)]
                                          : std::string());
    }
    try {
        if (bypassed) {
            summary.setBypassed();
        } else {
            const auto response = ResponseMeasurement::measure(factory, startState, reader.channels(),
                                                               sampleRate, options.blockSize);
            summary.setResponse(response.reverbTime, response.levelDb);
        }
    } catch (const std::exception& error) {
        err << kProgramName
            << ": note: the plug-in's impulse response could not be measured: " << error.what() << '\n';
    }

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
