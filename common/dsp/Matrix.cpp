/*
 * Holds per-cell settings of a microphone-to-output matrix and turns them, lazily, into a signed
 * gain and a whole-sample delay per cell. mixMicrophones uses these to sum delayed, scaled
 * microphone impulses into one output per chosen column. The setters store raw values and raise
 * gainsChanged or delaysChanged; updateGains and updateValues rebuild the derived tables and clear
 * the flags, and mixMicrophones calls them first when a flag is set. A sample rate must be stored
 * before delays are converted. Every check in the mix runs before out is cleared, so a throw
 * leaves out as it was.
 */
#include "common/dsp/Matrix.h"

#include "dsp/QLib.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>

namespace halvo::common::dsp {

namespace {

// Throws for a negative or too-large index on either axis, before any cell is read or written.
void checkCell(int row, int column, int rows, int columns) {
    if (row < 0 || row >= rows || column < 0 || column >= columns)
        throw std::out_of_range("Matrix cell out of range");
}

// trunc(x) as an int; NaN gives 0 and values beyond the int range give its ends.
int truncateToInt(float x) {
    if (std::isnan(x))
        return 0;
    // 2^31 is exactly representable as a float, so values at or beyond either end saturate instead
    // of overflowing the cast; -2^31 itself maps to the int minimum.
    constexpr float limit = 2147483648.0f; // 2^31
    if (x >= limit)
        return std::numeric_limits<int>::max();
    if (x <= -limit)
        return std::numeric_limits<int>::min();
    // Truncates toward zero: 48000 times 0.5 s gives 24000, and -2.7 samples gives -2.
    return static_cast<int>(x);
}

} // namespace

template <int Rows, int Columns> void Matrix<Rows, Columns>::setSampleRate(int rate) {
    if (rate <= 0)
        throw Exception("Sample rate must be positive");
    sampleRate = rate;
    delaysChanged = true;
}

template <int Rows, int Columns> void Matrix<Rows, Columns>::setGain(int row, int column, float gain) {
    checkCell(row, column, Rows, Columns);
    float& stored = cells[row][column].gain;
    if (!(stored == gain)) { // a NaN always differs
        stored = gain;
        gainsChanged = true;
    }
}

template <int Rows, int Columns> void Matrix<Rows, Columns>::setDelay(int row, int column, float seconds) {
    checkCell(row, column, Rows, Columns);
    // Unlike setGain, this marks the delays changed even when the value is the same.
    cells[row][column].delay = seconds;
    delaysChanged = true;
}

template <int Rows, int Columns> void Matrix<Rows, Columns>::setPolarity(int row, int column, bool polarity) {
    checkCell(row, column, Rows, Columns);
    cells[row][column].polarity = polarity;
    gainsChanged = true;
}

template <int Rows, int Columns> void Matrix<Rows, Columns>::setSolo(int row, int column, bool solo) {
    checkCell(row, column, Rows, Columns);
    cells[row][column].solo = solo;
    gainsChanged = true;
}

template <int Rows, int Columns> void Matrix<Rows, Columns>::setMute(int row, int column, bool mute) {
    checkCell(row, column, Rows, Columns);
    cells[row][column].mute = mute;
    gainsChanged = true;
}

template <int Rows, int Columns> void Matrix<Rows, Columns>::updateGains() {
    bool anySolo = false;
    // Any soloed cell anywhere silences every cell that is not soloed.
    for (const auto& row : cells)
        for (const Cell& cell : row)
            anySolo = anySolo || cell.solo;
    for (int r = 0; r < Rows; ++r)
        for (int c = 0; c < Columns; ++c) {
            const Cell& cell = cells[r][c];
            // Mute wins over solo. Polarity false inverts the gain, so gain 0.5 with polarity off
            // becomes -0.5.
            if (cell.mute || (anySolo && !cell.solo))
                effectiveGains[r][c] = 0.0f;
            else
                effectiveGains[r][c] = cell.polarity ? cell.gain : -cell.gain;
        }
    gainsChanged = false;
}

template <int Rows, int Columns> void Matrix<Rows, Columns>::updateValues() {
    // A rate of 0 means no rate has been stored, since setSampleRate refuses zero and negative
    // rates.
    if (sampleRate == 0)
        throw Exception("Matrix needs a sampleRate to be set before updating values!");
    const auto rate = static_cast<float>(sampleRate);
    for (int r = 0; r < Rows; ++r)
        for (int c = 0; c < Columns; ++c)
            delaySamples[r][c] = truncateToInt(rate * cells[r][c].delay);
    delaysChanged = false;
}

// Emits the member functions of the 9-by-51 matrix from this file.
template class Matrix<9, 51>;

void mixMicrophones(std::vector<halvo::dsp::SampleVector>& out, MicrophoneMatrix& matrix,
                    const std::vector<halvo::dsp::SampleVector>& micImpulses) {
    // Column indices run from 0 to columns - 1 in order, so out[k] is column k.
    std::vector<int> everyColumn(MicrophoneMatrix::columns);
    for (int c = 0; c < MicrophoneMatrix::columns; ++c)
        everyColumn[static_cast<std::size_t>(c)] = c;
    mixMicrophones(out, matrix, micImpulses, everyColumn);
}

void mixMicrophones(std::vector<halvo::dsp::SampleVector>& out, MicrophoneMatrix& matrix,
                    const std::vector<halvo::dsp::SampleVector>& micImpulses,
                    const std::vector<int>& columns) {
    // The spans view the vectors' storage without copying the samples.
    const std::vector<std::span<const float>> views(micImpulses.begin(), micImpulses.end());
    mixMicrophones(out, matrix, views, columns);
}

void mixMicrophones(std::vector<halvo::dsp::SampleVector>& out, MicrophoneMatrix& matrix,
                    const std::vector<std::span<const float>>& micImpulses, const std::vector<int>& columns) {
    // The derived tables are refreshed first so the mix sees the latest settings.
    if (matrix.haveGainsChanged())
        matrix.updateGains();
    if (matrix.haveDelaysChanged())
        matrix.updateValues();
    // One impulse per row is required; the impulses may differ in length.
    if (micImpulses.size() != static_cast<std::size_t>(MicrophoneMatrix::rows))
        throw MicrophoneMatrix::Exception("Impulse 1st dimension does not match the number of Microphones");
    for (int c : columns)
        if (c < 0 || c >= MicrophoneMatrix::columns)
            throw std::out_of_range("Matrix column out of range");

    // largestDelay starts at 0, so negative delays never shorten the output. The sum is formed in
    // 64 bits to catch lengths beyond int: 1000 samples with a largest delay of 48 give 1048.
    std::size_t longest = 0;
    for (const auto& impulse : micImpulses)
        longest = std::max(longest, impulse.size());
    int largestDelay = 0;
    for (int r = 0; r < MicrophoneMatrix::rows; ++r)
        for (int c : columns)
            largestDelay = std::max(largestDelay, matrix.getDelaySamples(r, c));
    const std::uint64_t length =
        static_cast<std::uint64_t>(longest) + static_cast<std::uint64_t>(largestDelay);
    if (length > static_cast<std::uint64_t>(std::numeric_limits<int>::max()))
        throw std::length_error("Mixed impulse too long");

    out.clear();
    // Every output column is zero-filled to the full length before any row is added into it.
    for (std::size_t k = 0; k < columns.size(); ++k)
        out.emplace_back(static_cast<std::size_t>(length), 0.0f);
    const std::shared_ptr<QLib> lib = QLib::getInstance();
    for (std::size_t k = 0; k < columns.size(); ++k) {
        const int c = columns[k];
        float* column = out[k].data();
        for (int r = 0; r < MicrophoneMatrix::rows; ++r) {
            const float gain = matrix.getEffectiveGain(r, c);
            // Skips muted and silenced cells, gains below 1e-6, and NaN gains, which fail the
            // comparison.
            if (!(std::fabs(gain) >= 1e-6f))
                continue;
            const std::span<const float> mic = micImpulses[static_cast<std::size_t>(r)];
            const auto size = static_cast<std::int64_t>(mic.size());
            const std::int64_t delay = matrix.getDelaySamples(r, c);
            // A negative delay drops the leading samples; only the microphone's own samples are read.
            const std::int64_t skip = delay < 0 ? -delay : 0;
            // A delay of -10 on a 1000-sample impulse writes its last 990 samples from position 0;
            // a delay of -1000 or less writes nothing.
            if (skip >= size)
                continue;
            // A positive delay shifts the start: delay 48 writes 1000 samples into positions 48 to
            // 1047. That stays inside the length, because largestDelay was taken over these same
            // columns.
            const std::int64_t at = delay > 0 ? delay : 0;
            lib->addScaledInPlace(column + at, mic.data() + skip, static_cast<int>(size - skip), gain);
        }
    }
}

} // namespace halvo::common::dsp
