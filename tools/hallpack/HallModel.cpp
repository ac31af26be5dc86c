#include "tools/hallpack/HallModel.h"

#include <cmath>
#include <numbers>

namespace halvo::tools {

namespace {

struct Placement {
    Point offset; // right, forward (towards the stage), up; metres
    Point axis;   // the same frame
};

// A main trio above the listener, surrounds behind facing the back wall, wide outriggers, and a
// height pair angled up.
constexpr std::array<Placement, HallModel::microphoneCount> placements{{
    {{-1.0, 0.0, 1.8}, {-0.3, 1.0, 0.0}},
    {{0.0, 0.4, 1.8}, {0.0, 1.0, 0.0}},
    {{1.0, 0.0, 1.8}, {0.3, 1.0, 0.0}},
    {{-1.5, -4.0, 1.8}, {-0.5, -1.0, 0.0}},
    {{1.5, -4.0, 1.8}, {0.5, -1.0, 0.0}},
    {{-4.0, 0.5, 1.8}, {-0.2, 1.0, 0.0}},
    {{4.0, 0.5, 1.8}, {0.2, 1.0, 0.0}},
    {{-1.0, -0.5, 4.0}, {-0.3, 0.5, 1.0}},
    {{1.0, -0.5, 4.0}, {0.3, 0.5, 1.0}},
}};

// The listener's frame at an angle: forward faces the stage (-y) at angle 0.
Point toWorld(const Point& local, int angle) {
    const double theta = angle * std::numbers::pi / 180.0;
    const Point forward{std::sin(theta), -std::cos(theta), 0.0};
    const Point right{forward.y, -forward.x, 0.0};
    return {right.x * local.x + forward.x * local.y, right.y * local.x + forward.y * local.y, local.z};
}

Point normalised(const Point& p) {
    const double length = std::sqrt(p.x * p.x + p.y * p.y + p.z * p.z);
    return {p.x / length, p.y / length, p.z / length};
}

} // namespace

const std::array<std::string, HallModel::microphoneCount>& HallModel::microphoneNames() {
    static const std::array<std::string, microphoneCount> names{"L",  "C",  "R",   "SL", "SR",
                                                                "WA", "WB", "MLL", "MLR"};
    return names;
}

Point HallModel::listener(int position) {
    // Rows of seven from the front of the floor to the back.
    const int row = position / 7;
    const int seat = position % 7;
    return {5.0 + 3.0 * seat, 12.0 + 5.5 * row, 1.2};
}

Point HallModel::microphone(int position, int angle, int microphone) {
    const Point base = listener(position);
    const Point offset = toWorld(placements[microphone].offset, angle);
    return {base.x + offset.x, base.y + offset.y, base.z + offset.z};
}

Point HallModel::aim(int angle, int microphone) {
    return normalised(toWorld(placements[microphone].axis, angle));
}

double HallModel::directDistance(int position, int angle, int microphone) {
    const Point m = HallModel::microphone(position, angle, microphone);
    const Point s = source();
    return std::sqrt((m.x - s.x) * (m.x - s.x) + (m.y - s.y) * (m.y - s.y) + (m.z - s.z) * (m.z - s.z));
}

} // namespace halvo::tools
