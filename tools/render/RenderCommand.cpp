#include "tools/render/RenderCommand.h"

#include "tools/render/AllocationWatch.h"
#include "tools/render/AudioFileReader.h"
#include "tools/render/AudioFileWriter.h"
#include "tools/render/ExampleSignal.h"
#include "tools/render/ParameterLookup.h"
#include "tools/render/PartFile.h"
#include "tools/render/ProgressBar.h"
#include "tools/render/RenderOptions.h"
#include "tools/render/RenderSummary.h"
#include "tools/render/ResponseMeasurement.h"

#include "toolkit_multiwindow/BoundedJsonParser.h"
#include "toolkit_multiwindow/PluginInterface.h"
#include "toolkit_multiwindow/StateChunkCheck.h"
#include "toolkit_multiwindow/StateChunkWriter.h"

#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <memory>
#include <new>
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

// The reason of the last failed call, for a message.
std::string reasonOf(int error) {
    return std::strerror(error);
}

// A saved state is a few kilobytes, one that carries the whole data model (preset creation) about
// two megabytes: anything much larger is not a state, and reading it whole (/dev/zero) would only
// fill the memory.
constexpr std::size_t kMaxStateBytes = std::size_t{8} << 20;

std::string readStateFile(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        throw std::runtime_error("cannot read \"" + path + "\": " + reasonOf(errno));
    std::string bytes;
    char buffer[65536];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            const int error = errno;
            ::close(fd);
            throw std::runtime_error("cannot read \"" + path + "\": " + reasonOf(error));
        }
        if (got == 0)
            break;
        if (bytes.size() + static_cast<std::size_t>(got) > kMaxStateBytes) {
            ::close(fd);
            throw std::runtime_error("the state \"" + path + "\" is larger than " +
                                     std::to_string(kMaxStateBytes >> 20) +
                                     " MiB: it is no state the plug-in saved");
        }
        bytes.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(fd);
    return bytes;
}

// Written to a hidden file beside the final one, renamed into place only by commit; a write that
// fails says why ("No space left on device").
std::unique_ptr<PartFile> stageWholeFile(const std::string& path, const std::string& bytes) {
    auto part = std::make_unique<PartFile>(path);
    const auto fail = [&](int error) {
        return std::runtime_error("cannot write \"" + path + "\": " + reasonOf(error));
    };
    const int fd = ::open(part->path().c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (fd < 0)
        throw fail(errno);
    for (std::size_t done = 0; done < bytes.size();) {
        const ssize_t written = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0) {
            const int error = written < 0 ? errno : EIO;
            ::close(fd);
            throw fail(error);
        }
        done += static_cast<std::size_t>(written);
    }
    if (::close(fd) != 0)
        throw fail(errno);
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
    PartFile::checkTarget(state);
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

// A loaded state's parsed text; none when it is no JSON object (the plug-in refuses it).
std::optional<nlohmann::json> stateRoot(const std::string& state) {
    auto chunk =
        Toolkit::BoundedJsonParser::parse<nlohmann::json>(state, Toolkit::StateChunkWriter::kMaxNesting);
    if (!chunk || !chunk->is_object())
        return std::nullopt;
    return chunk;
}

// A loaded state's position as the file writes it; none when the file names none.
std::optional<nlohmann::json> statePosition(const std::string& state) {
    const auto chunk = stateRoot(state);
    if (!chunk)
        return std::nullopt;
    const auto data = chunk->find("data");
    if (data == chunk->end() || !data->is_object())
        return std::nullopt;
    const auto custom = data->find("custom");
    if (custom == data->end() || !custom->is_object())
        return std::nullopt;
    const auto position = custom->find(kPositionKey);
    if (position == custom->end())
        return std::nullopt;
    return *position;
}

// How the file spells a floating position: the library keeps only its value, and 1e20 would be
// quoted back as 1e+20. Whole numbers and every other value print as the file writes them.
class PositionSpelling : public nlohmann::json_sax<nlohmann::json> {
  public:
    static std::optional<std::string> of(const std::string& state) {
        PositionSpelling spelling;
        nlohmann::json::sax_parse(state, &spelling);
        return spelling.spelling;
    }

    bool null() override { return true; }
    bool boolean(bool) override { return true; }
    bool number_integer(number_integer_t) override { return true; }
    bool number_unsigned(number_unsigned_t) override { return true; }
    bool number_float(number_float_t, const string_t& text) override {
        if (atPosition())
            spelling = text;
        return true;
    }
    bool string(string_t&) override { return true; }
    bool binary(binary_t&) override { return true; }
    bool start_object(std::size_t) override { return open(true); }
    bool key(string_t& name) override {
        path.back().key = name;
        return true;
    }
    bool end_object() override { return close(); }
    bool start_array(std::size_t) override { return open(false); }
    bool end_array() override { return close(); }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
        return false;
    }

  private:
    struct Level {
        bool object;
        std::string key;
    };

    bool open(bool object) {
        path.push_back({object, {}});
        return true;
    }
    bool close() {
        path.pop_back();
        return true;
    }
    bool atPosition() const {
        return path.size() == 3 && path[0].object && path[0].key == "data" && path[1].object &&
               path[1].key == "custom" && path[2].object && path[2].key == kPositionKey;
    }

    std::vector<Level> path;
    std::optional<std::string> spelling;
};

// A member of the wrong type, named, by the rule the plug-in refuses it by; checked before the
// plug-in sees the state, which would only say that it refused it.
void checkStateMembers(const std::string& path, const std::string& state) {
    const auto chunk = stateRoot(state);
    if (!chunk)
        return;
    const auto data = chunk->find("data");
    if (data == chunk->end())
        return;
    if (const auto fault =
            Toolkit::StateChunkCheck::memberFault(*data, Toolkit::StateChunkCheck::Custom::Object))
        throw std::runtime_error("the state \"" + path + "\" is refused: its " + *fault);
}

// Why a loaded state's position plays none of the listening positions, by the rule the reverb
// refuses it by (quoted as the file writes it: 4294967301 is not wrapped into position 5); none when
// it names one, or names none at all.
std::optional<std::string> positionFault(const std::string& path, const std::string& state,
                                         const std::optional<std::vector<std::string>>& titles) {
    const auto position = statePosition(state);
    if (!position)
        return std::nullopt;
    const std::string holds = "the state \"" + path + "\" holds position ";
    if (!position->is_number())
        return holds + position->dump() + ", which is not a number";
    if (!titles || (!titles->empty() && Toolkit::StateChunkCheck::listedIndex(*position, titles->size())))
        return std::nullopt;
    return holds + PositionSpelling::of(state).value_or(position->dump()) +
           ", which is not a listening position: " + describePositions(*titles);
}

} // namespace

RenderCommand::RenderCommand(RenderSession::PluginFactory pluginFactory, PositionTitles titles,
                             RenderSession::BuildCheck buildCheck)
    : factory(std::move(pluginFactory)), positionTitles(std::move(titles)),
      buildFailed(std::move(buildCheck)) {}

int RenderCommand::run(int argc, const char* const* argv, std::ostream& out, std::ostream& err) const {
    RenderOptions options;
    try {
        options = RenderOptions::parse(argc, argv);
    } catch (const std::bad_alloc&) {
        err << kProgramName << ": out of memory\n";
        return kExitFailure;
    } catch (const std::exception& error) {
        err << kProgramName << ": " << error.what() << '\n';
        return kExitBadOption;
    }
    return run(options, out, err);
}

int RenderCommand::run(const RenderOptions& options, std::ostream& out, std::ostream& err) const {
    try {
        if (options.help)
            out << RenderOptions::usage();
        if (options.makeExample)
            writeExample(options, out);
        if (!options.input.empty())
            render(options, out, err);
    } catch (const std::exception& error) {
        // Whatever a failed allocation broke on its way (a preset that seemed missing, a state
        // refused), it is what the user must hear of.
        const bool outOfMemory =
            dynamic_cast<const std::bad_alloc*>(&error) != nullptr || AllocationWatch::failed();
        err << kProgramName << ": " << (outOfMemory ? "out of memory" : error.what()) << '\n';
        return kExitFailure;
    } catch (...) {
        err << kProgramName << ": " << (AllocationWatch::failed() ? "out of memory" : "the plug-in failed")
            << '\n';
        return kExitFailure;
    }
    // What was printed must have arrived (a full disk behind the output).
    if (!out.flush()) {
        err << kProgramName << ": cannot write to the standard output"
            << (options.input.empty() ? "" : "; the render was written to \"" + options.output + "\"")
            << '\n';
        return kExitFailure;
    }
    // A failure after the files were complete (a plug-in thread that outlived its instance).
    if (AllocationWatch::failed()) {
        err << kProgramName << ": out of memory\n";
        return kExitFailure;
    }
    return kExitSuccess;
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
    PartFile::checkTarget(options.output);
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
    // A state no plug-in can load is refused before one is made.
    std::string loadedState;
    if (options.loadState) {
        loadedState = readStateFile(*options.loadState);
        checkStateMembers(*options.loadState, loadedState);
    }

    // The plug-in that renders is gone before anything is measured or written, and what failed
    // while it went counts too.
    std::unique_ptr<AudioFileWriter> writer;
    std::unique_ptr<PartFile> state;
    std::optional<RenderSummary> summary;
    std::string startState;
    bool bypassed = false;
    bool latencyChanged = false;
    {
        RenderSession session(factory, buildFailed);
        session.configure(reader.channels(), sampleRate, options.blockSize);

        std::optional<std::vector<std::string>> titles;
        const auto listPositions = [&] {
            if (positionTitles && !titles)
                titles = positionTitles(session.plugin());
        };
        if (options.loadState) {
            try {
                session.loadState(loadedState);
            } catch (const std::runtime_error&) {
                // The plug-in is as it was, and its positions say why it refused.
                listPositions();
                if (const auto fault = positionFault(*options.loadState, loadedState, titles))
                    throw std::runtime_error(*fault);
                throw;
            }
        }
        listPositions();
        if (options.position) {
            if (titles && static_cast<std::size_t>(*options.position) >= titles->size())
                throw std::runtime_error("--position " + std::to_string(*options.position) +
                                         " is not a listening position: " + describePositions(*titles));
            session.mergeCustomState({{kPositionKey, *options.position}});
        } else if (options.loadState) {
            // A plug-in that takes any position is held to the same rule.
            if (const auto fault = positionFault(*options.loadState, loadedState, titles))
                throw std::runtime_error(*fault);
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
        startState = session.saveState();
        const int bypass = session.plugin().getParameterIndex(kBypassId);
        bypassed = bypass >= 0 && session.plugin().getParameterValue(bypass) >= 0.5f;

        writer = std::make_unique<AudioFileWriter>(options.output, session.outputChannels(), sampleRate);
        session.start();
        if (sampleRate != reader.sampleRate())
            err << kProgramName << ": note: the input's " << reader.sampleRate()
                << " Hz samples are played at " << sampleRate << " Hz, not resampled\n";

        summary.emplace(sampleRate, session.outputChannels(), session.latency());
        const std::uint64_t expected = inputFrames + tailFrames;
        std::unique_ptr<ProgressBar> progress;
        if (ProgressBar::wanted(options.forceProgress, ProgressBar::stderrIsTerminal(),
                                static_cast<double>(expected) / sampleRate))
            progress = std::make_unique<ProgressBar>(err, expected);

        const RenderSession::Result rendered = session.render(
            [&](float* const* planar, std::size_t frames) { return reader.read(planar, frames); },
            [&](const float* const* planar, std::size_t frames, bool tail) {
                writer->write(planar, frames);
                summary->add(planar, frames, tail);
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
        if (titles) {
            const int position = positionOf(startState).value_or(0);
            summary->setPosition(position,
                                 position >= 0 && static_cast<std::size_t>(position) < titles->size()
                                     ? (*titles)[static_cast<std::size_t>(position)]
                                     : std::string());
        }
        // The state is complete beside its file before the render replaces the output: a state
        // that cannot be written leaves the existing output as it was.
        if (options.saveState)
            state = stageWholeFile(*options.saveState, session.saveState());
        latencyChanged = session.latencyChangedDuringRender();
    }

    // Measured before anything is written: a measurement that runs out of memory or cannot build
    // fails the run as the render would; other troubles only cost the summary its figures. A run
    // whose allocation already failed (and went on with the watch's reserve) goes no further.
    if (AllocationWatch::failed())
        throw std::bad_alloc();
    if (bypassed) {
        summary->setBypassed();
    } else {
        try {
            const auto response = ResponseMeasurement::measure(factory, startState, reader.channels(),
                                                               sampleRate, options.blockSize, buildFailed);
            summary->setResponse(response.reverbTime, response.levelDb);
        } catch (const std::bad_alloc&) {
            throw;
        } catch (const RenderSession::BuildFailure&) {
            throw;
        } catch (const std::exception& error) {
            if (AllocationWatch::failed())
                throw;
            err << kProgramName
                << ": note: the plug-in's impulse response could not be measured: " << error.what() << '\n';
        }
    }
    std::ostringstream report;
    report << "wrote " << options.output << '\n';
    summary->print(report);
    const std::string reportText = report.str();

    // An allocation that failed anywhere (a plug-in thread that went on without it) fails the run.
    if (AllocationWatch::failed())
        throw std::bad_alloc();
    writer->commit();
    if (state)
        state->commit();

    out << reportText;
    if (writer->clipsAtFullScale() && summary->peak() > 1.0f)
        err << kProgramName
            << ": note: the output peaks above full scale and was clipped (write .wav to keep it)\n";
    if (latencyChanged)
        err << kProgramName
            << ": note: the plug-in changed its latency while rendering; the first was used\n";
}

} // namespace halvo::tools
