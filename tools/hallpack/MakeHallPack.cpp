// Writes the hall's data pack: every listening position of the hall model at angle 0, nine
// microphones each, 24-bit FLAC at 44,100 Hz. Run by the build; the bytes depend only on the seed.
//   make_hall_pack <output file>

#include "tools/hallpack/HallModel.h"
#include "tools/hallpack/HallResponseSynthesiser.h"
#include "tools/packwriter/FlacStreamEncoder.h"
#include "tools/packwriter/QPackWriter.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <thread>
#include <vector>

namespace {

constexpr std::uint64_t seed = 0x4841'4c56'4f51'5041ull;
constexpr int angles[] = {0};
constexpr int bitsPerSample = 24;
// The reader scales every impulse by its gain x 10^1.5; this gain gives back the stored level.
constexpr float storedGain = 1.0f / 31.622776f;

struct Job {
    int position;
    int angle;
    int microphone;
    std::vector<std::uint8_t> stream;
};

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: make_hall_pack <output file>\n";
        return 2;
    }
    try {
        using halvo::tools::HallModel;
        std::vector<Job> jobs;
        for (int position = 0; position < HallModel::positionCount; ++position)
            for (const int angle : angles)
                for (int microphone = 0; microphone < HallModel::microphoneCount; ++microphone)
                    jobs.push_back({position, angle, microphone, {}});

        // Each job is independent; the pack is assembled in job order afterwards.
        const halvo::tools::HallResponseSynthesiser synthesiser(seed);
        std::atomic<std::size_t> next{0};
        std::exception_ptr failure;
        std::atomic<bool> failed{false};
        auto work = [&] {
            for (std::size_t i = next++; i < jobs.size() && !failed; i = next++) {
                try {
                    Job& job = jobs[i];
                    const auto samples = halvo::tools::HallResponseSynthesiser::quantise(
                        synthesiser.synthesise(job.position, job.angle, job.microphone), bitsPerSample);
                    job.stream = halvo::tools::encodeFlacStream({samples}, {44100, bitsPerSample, 5});
                } catch (...) {
                    if (!failed.exchange(true))
                        failure = std::current_exception();
                }
            }
        };
        const unsigned threadCount = std::clamp(std::thread::hardware_concurrency(), 1u, 16u);
        std::vector<std::thread> threads;
        for (unsigned t = 0; t < threadCount; ++t)
            threads.emplace_back(work);
        for (std::thread& thread : threads)
            thread.join();
        if (failure)
            std::rethrow_exception(failure);

        halvo::tools::QPackWriter writer(seed);
        for (Job& job : jobs)
            writer.add({HallModel::microphoneNames()[job.microphone], 1, job.position, job.angle, storedGain,
                        std::move(job.stream)});
        const std::vector<std::uint8_t> pack = writer.write();

        const std::filesystem::path output = argv[1];
        const std::filesystem::path temporary = output.string() + ".tmp";
        {
            std::ofstream file(temporary, std::ios::binary | std::ios::trunc);
            file.write(reinterpret_cast<const char*>(pack.data()), static_cast<std::streamsize>(pack.size()));
            if (!file)
                throw std::runtime_error("cannot write " + temporary.string());
        }
        std::filesystem::rename(temporary, output);
    } catch (const std::exception& error) {
        std::cerr << "make_hall_pack: " << error.what() << '\n';
        return 1;
    }
    return 0;
}
