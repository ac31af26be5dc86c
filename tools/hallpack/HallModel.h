#pragma once
// The synthetic hall the generated data pack records: a shoebox room with the source on its
// stage, 37 listening positions in rows across the floor, and at each one nine microphones
// ("L", "C", "R", "SL", "SR", "WA", "WB", "MLL", "MLR") placed and aimed around the listener.
// An angle turns the microphone set about the listener (degrees, counter-clockwise from above).

#include <array>
#include <string>

namespace halvo::tools {

struct Point {
    double x = 0.0;
    double y = 0.0;
    double z = 0.0;
};

class HallModel {
  public:
    static constexpr int positionCount = 37;
    static constexpr int microphoneCount = 9;
    static constexpr double speedOfSound = 343.0; // m/s

    static const std::array<std::string, microphoneCount>& microphoneNames();

    static Point roomSize() { return {28.0, 46.0, 16.0}; }
    static Point source() { return {14.0, 5.0, 1.6}; }
    static Point listener(int position);
    static Point microphone(int position, int angle, int microphone);
    // Unit vector along the microphone's axis.
    static Point aim(int angle, int microphone);
    static double directDistance(int position, int angle, int microphone);
};

} // namespace halvo::tools
