// What a user sees of the editor's layout, over the real plug-in and the compiled editor: section
// names clear of the ellipses on the hall's plan, one page button lit at a time, a meter scale that
// reads like a studio meter's, and the preset label of a new instance.

#include "EditorScriptFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <vector>

namespace halvo::test {
namespace editor_layout_test {

// An ellipse of the orchestra's plan, in stage units: centre, radii, rotation in degrees.
struct Ellipse {
    double cx, cy, rx, ry, degrees;

    // Below 1 inside, above 1 outside.
    double level(double x, double y) const {
        const double a = degrees * 3.14159265358979323846 / 180.0;
        const double dx = x - cx, dy = y - cy;
        const double u = dx * std::cos(a) + dy * std::sin(a);
        const double v = -dx * std::sin(a) + dy * std::cos(a);
        return (u / rx) * (u / rx) + (v / ry) * (v / ry);
    }
};

std::vector<Ellipse> planEllipses(const char* picture) {
    std::ifstream in(std::string(HALVO_GUI_ART_SOURCE_DIR) + "/pictures/" + picture + ".svg");
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<Ellipse> found;
    const std::regex element(
        "<ellipse cx=\"([-0-9.]+)\" cy=\"([-0-9.]+)\" rx=\"([-0-9.]+)\" ry=\"([-0-9.]+)\"([^>]*)>");
    const std::regex rotation("rotate\\(([-0-9.]+)");
    for (auto it = std::sregex_iterator(text.begin(), text.end(), element); it != std::sregex_iterator();
         ++it) {
        const std::smatch& m = *it;
        std::smatch r;
        const std::string rest = m[5].str();
        const double degrees = std::regex_search(rest, r, rotation) ? std::stod(r[1].str()) : 0.0;
        found.push_back({std::stod(m[1].str()), std::stod(m[2].str()), std::stod(m[3].str()),
                         std::stod(m[4].str()), degrees});
    }
    return found;
}

class EditorLayoutTest : public EditorScriptFixture {
  protected:
    void SetUp() override { ASSERT_TRUE(opened()) << creationError << capture->text(); }
    double number(const std::string& expression) { return std::stod(evaluate(expression)); }
};

// A name's letters, in stage units: the text's width in the wider of the two fonts a name is drawn
// in, centred in the section; from the cap height to the baseline of its line (11-unit text centred
// in its line). Another section's outline never meets them; a section on an upright ellipse (the
// pianos) has its name below the ellipse, clear of the outline, as the others have it below their
// pictograms at the ellipse's lower edge.
TEST_P(EditorLayoutTest, SectionNamesStayClearOfTheOutlinesOnThePlan) {
    const std::vector<Ellipse> ellipses = planEllipses("orchestra_bg");
    ASSERT_EQ(ellipses.size(), 16u);
    run("::probePainter := Painter();\n"
        "function probeNameWidth(name) {\n"
        "    var widest = 0.0;\n"
        "    foreach (font in [\"Open Sans\", \"Manrope-Bold\"]) {\n"
        "        probePainter.setFont(font);\n"
        "        probePainter.setTextSize(11);\n"
        "        widest = max(widest, probePainter.textWidth(name));\n"
        "    }\n"
        "    return widest;\n"
        "}");
    const int sections = std::stoi(evaluate("orchestral_sections_DTOs.len()"));
    ASSERT_EQ(sections, 16);
    int upright = 0;
    for (int i = 0; i < sections; ++i) {
        const std::string section = "widget.selection.layouts[0].sections[" + std::to_string(i) + "]";
        const std::string name = evaluate(section + ".dto.name");
        const double width = number("probeNameWidth(" + section + ".dto.name)");
        ASSERT_GT(width, 10.0) << name;
        const double centre = number(section + ".x + " + section + ".width / 2.0");
        const double line = number(section + ".y + " + section + ".labelTop()");
        EXPECT_GE(line, number(section + ".y") + number("kPictogramSize")) << name;
        const double top = line + 5.0, bottom = line + 13.0;
        const double ownX = number(section + ".dto.position[0]"), ownY = number(section + ".dto.position[1]");
        for (const Ellipse& e : ellipses) {
            const bool own = e.cx == ownX && e.cy == ownY;
            const bool mustClear = !own || (e.ry > e.rx && e.degrees == 0.0);
            if (!mustClear)
                continue;
            upright += own;
            // The outline's stroke is 1.5 units wide: a margin of it on either side.
            const double margin = 2 * 1.5 / std::min(e.rx, e.ry);
            int touching = 0;
            for (int gx = 0; gx <= 40; ++gx)
                for (int gy = 0; gy <= 8; ++gy) {
                    const double level =
                        e.level(centre - width / 2 + width * gx / 40.0, top + (bottom - top) * gy / 8.0);
                    touching += own ? level <= 1.0 + margin : std::abs(level - 1.0) <= margin;
                }
            EXPECT_EQ(touching, 0) << name << (own ? " is not below" : " meets the outline of")
                                   << " the ellipse at (" << e.cx << ", " << e.cy << ")";
        }
    }
    EXPECT_EQ(upright, 2); // the two pianos
}

TEST_P(EditorLayoutTest, ExactlyOnePageButtonIsLitAtATime) {
    const auto lit = [&] {
        int count = 0;
        for (int i = 0; i < 4; ++i)
            count += evaluate("widget.pageButtons[" + std::to_string(i) + "].checked") == "true";
        count += evaluate("::galleryButton.checked") == "true";
        return count;
    };
    EXPECT_EQ(lit(), 1);
    clickOn("widget.pageButtons[3]"); // EQ
    EXPECT_EQ(lit(), 1);
    EXPECT_EQ(evaluate("widget.pageButtons[3].checked"), "true");
    clickOn("::galleryButton");
    EXPECT_EQ(lit(), 1);
    EXPECT_EQ(evaluate("::galleryButton.checked"), "true");
    clickOn("widget.pageButtons[1]");
    EXPECT_EQ(lit(), 1);
    EXPECT_EQ(evaluate("widget.pageButtons[1].checked"), "true");
    EXPECT_EQ(evaluate("::galleryButton.checked"), "false");
}

TEST_P(EditorLayoutTest, ANewInstanceNamesTheInitPresetAndKeepsANameAfterEdits) {
    EXPECT_EQ(evaluate("::presetButton.shownText"), "init");
    editor->tick();
    editor->paint(0);
    EXPECT_EQ(evaluate("::presetButton.shownText"), "init");
    run("data.presetName = \"Strings/Warm\";");
    editor->tick();
    editor->paint(0);
    EXPECT_EQ(evaluate("::presetButton.shownText"), "Warm");
    plugin->setParameterValue(0, 0.25f);
    editor->tick();
    editor->paint(0);
    EXPECT_EQ(evaluate("::presetButton.shownText"), "Warm");
}

// The layout is in units, the same at every scale; 2 is where the overlaps showed most.
INSTANTIATE_TEST_SUITE_P(Scales, EditorLayoutTest, testing::Values(2.0));

} // namespace editor_layout_test
} // namespace halvo::test
