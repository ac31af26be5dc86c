#pragma once
// The microphone matrix of one input channel: a gain and a delay from every microphone (row, in
// the data pack's order) to every output speaker slot (column). mixMicrophones turns the nine
// microphone impulses into one impulse per speaker slot. Used by one loader thread per build.

#include "dsp/SampleAllocator.h"

#include <array>
#include <span>
#include <stdexcept>
#include <vector>

namespace halvo::common::dsp {

template <int Rows, int Columns> class Matrix {
  public:
    class Exception : public std::runtime_error {
      public:
        using std::runtime_error::runtime_error;
    };

    struct Cell {
        float delay = 0.0f;   // seconds
        float gain = 0.0f;    // linear
        bool polarity = true; // false: the gain negated
        bool solo = false;
        bool mute = false;
    };

    static constexpr int rows = Rows;
    static constexpr int columns = Columns;

    // A rate of 0 or below throws "Sample rate must be positive".
    void setSampleRate(int rate);
    // Rows and columns out of range throw std::out_of_range.
    void setGain(int row, int column, float gain);
    void setDelay(int row, int column, float seconds);
    void setPolarity(int row, int column, bool polarity);
    void setSolo(int row, int column, bool solo);
    void setMute(int row, int column, bool mute);

    // The effective gains from the cells: 0 for a muted cell, and for every cell without solo
    // while any cell has solo; negated where the polarity is false.
    void updateGains();
    // The delays in whole samples at the sample rate (truncated; negative delays stay negative).
    // Throws "Matrix needs a sampleRate to be set before updating values!" without a rate.
    void updateValues();

    const Cell& getCell(int row, int column) const { return cells.at(row).at(column); }
    float getEffectiveGain(int row, int column) const { return effectiveGains.at(row).at(column); }
    int getDelaySamples(int row, int column) const { return delaySamples.at(row).at(column); }
    int getSampleRate() const { return sampleRate; }
    bool haveGainsChanged() const { return gainsChanged; }
    bool haveDelaysChanged() const { return delaysChanged; }

  private:
    std::array<std::array<Cell, Columns>, Rows> cells{};
    bool gainsChanged = true;
    bool delaysChanged = true;
    std::array<std::array<float, Columns>, Rows> effectiveGains{};
    std::array<std::array<int, Columns>, Rows> delaySamples{};
    int sampleRate = 0;
};

using MicrophoneMatrix = Matrix<9, 51>;
extern template class Matrix<9, 51>;

// out = 51 impulses of one length: the longest microphone impulse plus the largest positive delay
// in samples. Each microphone impulse enters every column whose effective gain is 1e-6 or more in
// magnitude, delayed by its cell's delay (a negative delay drops that many leading samples).
// Brings the matrix's derived values up to date first. Throws Matrix::Exception "Impulse 1st
// dimension does not match the number of Microphones" unless there are exactly nine impulses.
void mixMicrophones(std::vector<halvo::dsp::SampleVector>& out, MicrophoneMatrix& matrix,
                    const std::vector<halvo::dsp::SampleVector>& micImpulses);
// The same for the given columns only, in their order: out[k] is column columns[k], and the length
// counts only their delays. A column out of range throws std::out_of_range.
void mixMicrophones(std::vector<halvo::dsp::SampleVector>& out, MicrophoneMatrix& matrix,
                    const std::vector<halvo::dsp::SampleVector>& micImpulses,
                    const std::vector<int>& columns);
// The same reading impulses held elsewhere (a build reads them where its cache keeps them).
void mixMicrophones(std::vector<halvo::dsp::SampleVector>& out, MicrophoneMatrix& matrix,
                    const std::vector<std::span<const float>>& micImpulses, const std::vector<int>& columns);

} // namespace halvo::common::dsp
