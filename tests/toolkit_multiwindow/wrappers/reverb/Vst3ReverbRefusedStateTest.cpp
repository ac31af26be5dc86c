// A state the reverb cannot load, restored through the component's setState as a host restores a
// project: a position that names none of the hall's (beyond 32 bits, negative, past the list, a
// fraction, no number) or a member of the wrong type. The host hears kResultFalse, and the instance
// keeps what it had: its saved state is the same bytes, and it plays the chain of the state it
// loaded before, sample for sample as an instance that never got the bad states (within 1e-5, the
// tolerance of two instances rendering the same chain offline).

#include "ReverbScenarioSupport.h"

#include "Vst3HostedReverb.h"

#include "reverb/ImpulseViewModel.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <functional>
#include <string>
#include <vector>

namespace vst3_reverb_refused_state_test {

using namespace halvo::test;
using namespace halvo::test::vst3;
using namespace halvo::test::reverb_scenario;
using nlohmann::json;

constexpr std::int32_t kLoadedPosition = 3;
constexpr std::size_t kPlayedFrames = 8192; // the direct sound and early reflections of every position

tresult setState(const HostedEffect& host, const std::vector<char>& bytes) {
    MemoryStream stream(bytes);
    IComponent* component = host.effect;
    return component->setState(&stream);
}

// The instance's own state with the position set to kLoadedPosition.
json stateAtLoadedPosition(const HostedEffect& host) {
    const std::vector<char> saved = host.save();
    json state = json::parse(std::string(saved.begin() + 8, saved.end()));
    state["data"]["custom"]["positionIndex"] = kLoadedPosition;
    return state;
}

Planar playImpulse(HostedEffect& host) {
    host.activate(kResponseBlock, kResponseRate, kOffline);
    Planar input(2, std::vector<float>(kPlayedFrames, 0.0f));
    for (auto& channel : input)
        channel[0] = 1.0f;
    return host.play(input, kResponseBlock, kOffline);
}

struct Hostile {
    const char* name;
    std::function<void(json& state)> spoil;
};

std::function<void(json&)> position(json value) {
    return [value](json& state) { state["data"]["custom"]["positionIndex"] = value; };
}
std::function<void(json&)> member(const char* name, json value) {
    return [name, value](json& state) {
        if (std::string(name) == "data")
            state["data"] = value;
        else
            state["data"][name] = value;
    };
}
std::function<void(json&)> parameterValue(json value) {
    return [value](json& state) { state["data"]["parameters"]["reverbTime"] = value; };
}

const std::vector<Hostile>& hostileStates() {
    static const std::vector<Hostile> cases = {
        // Past the list, before it, or between two positions.
        {"position 3.5", position(3.5)},
        {"position 37", position(37)},
        {"position 37.0", position(37.0)},
        {"position -1", position(-1)},
        // Wrapped into 32 bits, these would play the lowest int, position 0 or position 5: the last
        // one read so leaves position 5's chain playing for the play below.
        {"position 2^31", position(2147483648LL)},
        {"position 1e20", position(1e20)},
        {"position 2^32", position(4294967296LL)},
        {"position 2^63", position(9223372036854775808ULL)},
        {"position -2^32 + 5", position(-4294967291LL)},
        {"position 2^32 + 5", position(4294967301LL)},
        // No number.
        {"position true", position(true)},
        {"position \"3\"", position("3")},
        {"position null", position(nullptr)},
        {"position [3]", position(json::array({3}))},
        // A member of the wrong type.
        {"data null", member("data", nullptr)},
        {"data 5", member("data", 5)},
        {"data text", member("data", "x")},
        {"data list", member("data", json::array())},
        {"data true", member("data", true)},
        {"parameters null", member("parameters", nullptr)},
        {"parameters 5", member("parameters", 5)},
        {"parameters text", member("parameters", "x")},
        {"parameters list", member("parameters", json::array({1}))},
        {"parameters true", member("parameters", true)},
        {"custom null", member("custom", nullptr)},
        {"custom 5", member("custom", 5)},
        {"custom text", member("custom", "x")},
        {"custom list", member("custom", json::array())},
        {"custom true", member("custom", true)},
        // A parameter value of the wrong type, or one no float holds.
        {"value text", parameterValue("long")},
        {"value true", parameterValue(true)},
        {"value null", parameterValue(nullptr)},
        {"value list", parameterValue(json::array({2.0}))},
        {"value 1e308", parameterValue(1e308)},
        {"value -1e39", parameterValue(-1e39)},
    };
    return cases;
}

class Vst3ReverbRefusedStateTest : public ReverbScenarioTest {};

TEST_F(Vst3ReverbRefusedStateTest, AStateTheReverbCannotLoadIsRefusedAndChangesNothing) {
    HostedEffect host;
    ASSERT_TRUE(host.initialised);
    const json loaded = stateAtLoadedPosition(host);
    ASSERT_EQ(setState(host, sizeForm(loaded.dump())), kResultOk);
    const std::vector<char> before = host.save();
    const auto& positions = reverb(host.plugin()).getImpulseViewModel();
    ASSERT_EQ(positions.getCurrentPositionIndex(), kLoadedPosition);

    for (const Hostile& hostile : hostileStates()) {
        SCOPED_TRACE(hostile.name);
        json state = loaded;
        hostile.spoil(state);
        EXPECT_EQ(setState(host, sizeForm(state.dump())), kResultFalse);
        EXPECT_EQ(positions.getCurrentPositionIndex(), kLoadedPosition);
        EXPECT_EQ(host.save(), before);
    }

    HostedEffect reference;
    ASSERT_TRUE(reference.initialised);
    ASSERT_EQ(setState(reference, sizeForm(loaded.dump())), kResultOk);
    const Planar expected = playImpulse(reference);
    const Planar played = playImpulse(host);
    for (std::size_t c = 0; c < 2; ++c) {
        SCOPED_TRACE(c);
        expectNearReference(played[c], expected[c]);
    }
}

// The bound of the rule: each of the hall's positions, written whole, with a point or as -0, loads
// and is what the saved state holds.
TEST_F(Vst3ReverbRefusedStateTest, EveryListedPositionLoads) {
    HostedEffect host;
    ASSERT_TRUE(host.initialised);
    const json loaded = stateAtLoadedPosition(host);
    const std::size_t count = reverb(host.plugin()).getImpulseViewModel().getNumPositions();
    ASSERT_GT(count, 4u);
    const struct {
        json written;
        std::int32_t position;
    } cases[] = {{0, 0}, {-0.0, 0}, {2.0, 2}, {static_cast<std::int64_t>(count) - 1,
                                                  static_cast<std::int32_t>(count) - 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.written.dump());
        json state = loaded;
        state["data"]["custom"]["positionIndex"] = c.written;
        EXPECT_EQ(setState(host, sizeForm(state.dump())), kResultOk);
        const std::vector<char> saved = host.save();
        EXPECT_EQ(json::parse(std::string(saved.begin() + 8, saved.end()))["data"]["custom"]["positionIndex"],
                  c.position);
    }
}

} // namespace vst3_reverb_refused_state_test
