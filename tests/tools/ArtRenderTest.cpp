// The art renderer against pixel probes on tiny documents, its job lists and command line, and the
// editor's artwork as the build leaves it: every SVG under reverb/gui/art draws, and the asset
// folder holds every file assets.nut embeds.

#include "support/TestFolder.h"
#include "toolkit_multiwindow/drawing/Bitmap.h"
#include "toolkit_multiwindow/drawing/FontCache.h"
#include "toolkit_multiwindow/drawing/Painter.h"
#include "toolkit_multiwindow/drawing/SVG.h"
#include "toolkit_multiwindow/svg/SvgParser.h"
#include "tools/artrender/ArtRenderCommand.h"
#include "tools/artrender/ArtRenderJob.h"
#include "tools/artrender/ArtRenderer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <memory>
#include <regex>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace halvo::tools {
namespace art_render_test {
namespace {

namespace fs = std::filesystem;

// Left half opaque red, right half opaque blue.
constexpr const char* kProbeDocument =
    "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"10\" height=\"10\" viewBox=\"0 0 10 10\">"
    "<rect x=\"0\" y=\"0\" width=\"5\" height=\"10\" fill=\"#ff0000\"/>"
    "<rect x=\"5\" y=\"0\" width=\"5\" height=\"10\" fill=\"#0000ff\"/>"
    "</svg>";

Toolkit::SVG artDocument(const char* text) {
    Toolkit::SVG svg;
    EXPECT_TRUE(svg.initFromString(text));
    return svg;
}

int artChannelDistance(std::uint32_t a, std::uint32_t b) {
    int worst = 0;
    for (int shift = 0; shift < 32; shift += 8)
        worst = std::max(worst, std::abs(int((a >> shift) & 0xFFu) - int((b >> shift) & 0xFFu)));
    return worst;
}

std::string artReadText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Colours are compared per channel within 1 (premultiplied storage rounds); probes sit at least a
// pixel away from every edge, where anti-aliasing leaves the pure colour.
constexpr int kColourTolerance = 1;

TEST(ArtRenderTest, ProbesAtOneAndTwoTimes) {
    const Toolkit::SVG svg = artDocument(kProbeDocument);
    struct Case {
        float scale;
        int pixels;
        int redX, blueX, y;
    } const cases[] = {{1.0f, 10, 2, 7, 5}, {2.0f, 20, 4, 15, 10}, {1.5f, 15, 3, 11, 7}};
    for (const Case& c : cases) {
        Toolkit::Bitmap bitmap;
        ASSERT_TRUE(ArtRenderer::render(svg, 10.0f, 10.0f, c.scale, bitmap)) << c.scale;
        EXPECT_EQ(bitmap.pixelWidth(), c.pixels);
        EXPECT_EQ(bitmap.pixelHeight(), c.pixels);
        EXPECT_FLOAT_EQ(bitmap.width(), 10.0f); // the size in units is the request at every scale
        EXPECT_FLOAT_EQ(bitmap.scale(), c.scale);
        EXPECT_LE(artChannelDistance(bitmap.color(c.redX, c.y), 0xFFFF0000u), kColourTolerance) << c.scale;
        EXPECT_LE(artChannelDistance(bitmap.color(c.blueX, c.y), 0xFF0000FFu), kColourTolerance) << c.scale;
    }
}

TEST(ArtRenderTest, FitsTheDocumentCentredAndKeepsItsProportions) {
    const Toolkit::SVG svg = artDocument(kProbeDocument);
    Toolkit::Bitmap bitmap;
    ASSERT_TRUE(ArtRenderer::render(svg, 20.0f, 10.0f, 2.0f, bitmap));
    ASSERT_EQ(bitmap.pixelWidth(), 40);
    ASSERT_EQ(bitmap.pixelHeight(), 20);
    // The 10-unit square lies at units 5..15: pixels 10..30 at scale 2.
    EXPECT_EQ(bitmap.color(5, 10) >> 24, 0u);
    EXPECT_EQ(bitmap.color(35, 10) >> 24, 0u);
    EXPECT_LE(artChannelDistance(bitmap.color(12, 10), 0xFFFF0000u), kColourTolerance);
    EXPECT_LE(artChannelDistance(bitmap.color(28, 10), 0xFF0000FFu), kColourTolerance);
}

TEST(ArtRenderTest, StrokesGrowWithTheScale) {
    // A horizontal 2-unit line across a 10-unit document: 4 pixels thick at 2x, and 8 when the
    // document fills a 20-unit request at 2x. Scaling the points but not the stroke would keep 2.
    const Toolkit::SVG svg = artDocument(
        "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"10\" height=\"10\">"
        "<line x1=\"1\" y1=\"5\" x2=\"9\" y2=\"5\" stroke=\"#00ff00\" stroke-width=\"2\"/></svg>");
    struct Case {
        float units, scale;
        int thickness;
    } const cases[] = {{10.0f, 1.0f, 2}, {10.0f, 2.0f, 4}, {20.0f, 2.0f, 8}};
    for (const Case& c : cases) {
        Toolkit::Bitmap bitmap;
        ASSERT_TRUE(ArtRenderer::render(svg, c.units, c.units, c.scale, bitmap));
        const int column = bitmap.pixelWidth() / 2;
        int covered = 0;
        for (int y = 0; y < bitmap.pixelHeight(); ++y)
            covered += (bitmap.color(column, y) >> 24) >= 128 ? 1 : 0;
        EXPECT_EQ(covered, c.thickness) << c.units << " units at " << c.scale;
    }
}

TEST(ArtRenderTest, RefusesWhatCannotBeDrawn) {
    const Toolkit::SVG sized = artDocument(kProbeDocument);
    const Toolkit::SVG empty;
    Toolkit::Bitmap untouched;
    struct Case {
        const Toolkit::SVG* svg;
        float width, height, scale;
    } const cases[] = {
        {&empty, 10, 10, 1},
        {&sized, -1, 10, 1},
        {&sized, 10, 10, 0},
        {&sized, 10, 10, std::numeric_limits<float>::quiet_NaN()},
        {&sized, 10, std::numeric_limits<float>::infinity(), 1},
        {&sized, 10, 10, 1000},
        {&sized, 0.1f, 10, 1}, // under a pixel
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(ArtRenderer::render(*c.svg, c.width, c.height, c.scale, untouched))
            << c.width << "x" << c.height << " at " << c.scale;
        EXPECT_EQ(untouched.pixels(), nullptr);
    }
    // A width and height of 0 take the document's own size.
    Toolkit::Bitmap own;
    ASSERT_TRUE(ArtRenderer::render(sized, 0, 0, 2, own));
    EXPECT_EQ(own.pixelWidth(), 20);
}

TEST(ArtRenderTest, JobListsAndTheirErrors) {
    const std::vector<ArtRenderJob> jobs = ArtRenderJob::parseList(
        "# comment\n\na b.svg\tout dir/b.png\t40\t20\t2\r\nc.svg\tc.png\t0\t0\t1.5\n");
    ASSERT_EQ(jobs.size(), 2u);
    EXPECT_EQ(jobs[0].input, "a b.svg");
    EXPECT_EQ(jobs[0].output, "out dir/b.png");
    EXPECT_EQ(jobs[0].width, 40.0f);
    EXPECT_EQ(jobs[0].height, 20.0f);
    EXPECT_EQ(jobs[0].scale, 2.0f);
    EXPECT_EQ(jobs[1].scale, 1.5f);

    struct Case {
        const char* text;
        const char* message;
    } const bad[] = {
        {"a\tb\t1\t1\n", "line 1: expected 5"},
        {"a\tb\tx\t1\t1", "line 1: the width is not a number"},
        {"\n\na\tb\t1\t1\t0", "line 3: the scale"},
        {"a\tb\t-1\t1\t1", "line 1: the size"},
        {"\tb\t1\t1\t1", "line 1: empty file name"},
        {"a\tb\t10000\t1\t1", "line 1: more than 8192"},
        {"a\tb\t1\t1\t1e40", "line 1: the scale is not a number"},
    };
    for (const Case& c : bad) {
        try {
            ArtRenderJob::parseList(c.text);
            ADD_FAILURE() << "accepted: " << c.text;
        } catch (const std::invalid_argument& error) {
            EXPECT_NE(std::string(error.what()).find(c.message), std::string::npos) << error.what();
        }
    }
}

TEST(ArtRenderTest, CommandLine) {
    const ArtRenderCommand one =
        ArtRenderCommand::parse({"halvo_artrender", "in.svg", "out.png", "--size", "24x12", "--scale", "2"});
    ASSERT_EQ(one.jobs.size(), 1u);
    EXPECT_EQ(one.jobs[0].input, "in.svg");
    EXPECT_EQ(one.jobs[0].width, 24.0f);
    EXPECT_EQ(one.jobs[0].height, 12.0f);
    EXPECT_EQ(one.jobs[0].scale, 2.0f);
    EXPECT_TRUE(ArtRenderCommand::parse({"halvo_artrender", "--help"}).help);
    const std::vector<std::vector<std::string>> bad = {
        {"halvo_artrender", "in.svg"},
        {"halvo_artrender", "in.svg", "out.png", "--size", "24"},
        {"halvo_artrender", "in.svg", "out.png", "--scale"},
        {"halvo_artrender", "in.svg", "out.png", "--scale", "-2"},
        {"halvo_artrender", "in.svg", "out.png", "--colour", "red"},
        {"halvo_artrender", "--jobs", "list.txt", "in.svg"},
        {"halvo_artrender", "--jobs", "/nonexistent/list.txt"},
    };
    for (const std::vector<std::string>& arguments : bad)
        EXPECT_THROW(ArtRenderCommand::parse(arguments), std::invalid_argument) << arguments.back();
}

TEST(ArtRenderTest, RunsJobsAndReportsEachFailure) {
    const test::TestFolder folder;
    const fs::path input = fs::path(folder.path()) / "probe.svg";
    std::ofstream(input) << kProbeDocument;
    const fs::path list = fs::path(folder.path()) / "jobs.txt";
    const fs::path good = fs::path(folder.path()) / "probe@2x.png";
    std::ofstream(list) << input.string() << "\t" << good.string() << "\t10\t10\t2\n"
                        << folder.path() << "/missing.svg\t" << folder.path() << "/m.png\t10\t10\t1\n"
                        << input.string() << "\t" << folder.path() << "/no/such/dir/x.png\t10\t10\t1\n";
    const ArtRenderCommand command = ArtRenderCommand::parse({"halvo_artrender", "--jobs", list.string()});
    std::ostringstream errors;
    EXPECT_EQ(command.run(errors), 1);
    EXPECT_NE(errors.str().find("cannot read " + folder.path() + "/missing.svg"), std::string::npos);
    EXPECT_NE(errors.str().find("cannot write"), std::string::npos);

    Toolkit::Bitmap written; // the good job still ran
    ASSERT_TRUE(written.initFromFile(good.string().c_str()));
    EXPECT_EQ(written.pixelWidth(), 20);
    EXPECT_LE(artChannelDistance(written.color(4, 10), 0xFFFF0000u), kColourTolerance);
}

#if defined(HALVO_GUI_ART_DIR) && defined(HALVO_GUI_ASSET_DIR) && defined(HALVO_GALLERY_DIR) &&              \
    defined(HALVO_GUI_ASSETS_SCRIPT)

TEST(ArtRenderTest, EveryArtworkFileParsesAndDraws) {
    int files = 0;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(HALVO_GUI_ART_DIR)) {
        if (entry.path().extension() != ".svg")
            continue;
        ++files;
        const std::string text = artReadText(entry.path());
        EXPECT_LT(text.size(), 16u * 1024u) << entry.path(); // hand-written and small
        const std::unique_ptr<Toolkit::svg::NSVGimage> image = Toolkit::svg::SvgParser::parse(text);
        ASSERT_NE(image, nullptr) << entry.path();
        EXPECT_FALSE(image->shapes.empty()) << entry.path();
        EXPECT_GT(image->width, 0.0f) << entry.path();
        EXPECT_GT(image->height, 0.0f) << entry.path();

        Toolkit::SVG svg;
        ASSERT_TRUE(svg.initFromString(text.c_str())) << entry.path();
        Toolkit::Bitmap bitmap;
        ASSERT_TRUE(ArtRenderer::render(svg, 0, 0, 1, bitmap)) << entry.path();
        int inked = 0;
        for (int y = 0; y < bitmap.pixelHeight(); ++y)
            for (int x = 0; x < bitmap.pixelWidth(); ++x)
                inked += (bitmap.color(x, y) >> 24) > 0 ? 1 : 0;
        EXPECT_GT(inked, bitmap.pixelWidth() * bitmap.pixelHeight() / 50) << entry.path();
    }
    EXPECT_EQ(files, 18 + 38);
}

struct ArtRegistration {
    std::string function, name, file;
    double scale = 1.0;
};

std::vector<ArtRegistration> artRegistrations() {
    const std::string text = artReadText(HALVO_GUI_ASSETS_SCRIPT);
    const std::regex call(
        R"re((embedFont|embedSVG|embedBitmap)\("([^"]+)",\s*embed\s+"([^"]+)"(?:,\s*([0-9.]+))?\);)re");
    std::vector<ArtRegistration> found;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), call); it != std::sregex_iterator(); ++it)
        found.push_back({(*it)[1], (*it)[2], (*it)[3], (*it)[4].matched ? std::stod((*it)[4]) : 1.0});
    return found;
}

TEST(ArtRenderTest, TheAssetFolderHoldsEveryEmbeddedFile) {
    const std::vector<ArtRegistration> registrations = artRegistrations();
    // The file holds registrations alone: every line that is not blank or a comment is one.
    std::istringstream lines(artReadText(HALVO_GUI_ASSETS_SCRIPT));
    std::size_t statements = 0;
    for (std::string line; std::getline(lines, line);)
        statements += line.find_first_not_of(" \t") != std::string::npos && !line.starts_with("//") ? 1 : 0;
    EXPECT_EQ(statements, registrations.size());
    std::set<std::string> fonts, svgs, bitmaps;
    for (const ArtRegistration& r : registrations) {
        const fs::path file = fs::path(HALVO_GUI_ASSET_DIR) / r.file;
        EXPECT_TRUE(fs::is_regular_file(file)) << r.file;
        EXPECT_GT(fs::exists(file) ? fs::file_size(file) : 0u, 0u) << r.file;
        std::set<std::string>& names = r.function == "embedFont"  ? fonts
                                       : r.function == "embedSVG" ? svgs
                                                                  : bitmaps;
        EXPECT_TRUE(names.insert(r.name).second) << "registered twice: " << r.name;
        if (r.function != "embedBitmap")
            continue;
        // The @2x picture: twice the pixels at scale 2, the same size in units.
        Toolkit::Bitmap picture;
        ASSERT_TRUE(picture.initFromFile(file.string().c_str(), float(r.scale))) << r.file;
        const bool doubled = r.name.ends_with("@2x");
        EXPECT_EQ(r.scale, doubled ? 2.0 : 1.0) << r.name;
        EXPECT_EQ(r.file, "bitmaps/" + r.name.substr(0, r.name.size() - (doubled ? 3 : 0)) +
                              (doubled ? "@2x" : "@1x") + ".png");
        if (doubled) {
            Toolkit::Bitmap single;
            const std::string base = r.name.substr(0, r.name.size() - 3);
            ASSERT_TRUE(single.initFromFile(
                (std::string(HALVO_GUI_ASSET_DIR) + "/bitmaps/" + base + "@1x.png").c_str()));
            EXPECT_EQ(picture.pixelWidth(), 2 * single.pixelWidth()) << r.name;
            EXPECT_EQ(picture.pixelHeight(), 2 * single.pixelHeight()) << r.name;
            EXPECT_TRUE(bitmaps.contains(base)) << "the 1x picture comes first: " << r.name;
        }
    }
    EXPECT_EQ(fonts.size(), 13u);
    EXPECT_EQ(svgs.size(), 18u);
    EXPECT_EQ(bitmaps.size(), 2u * 38u);
    for (const char* family :
         {"Open Sans", "Open Sans Light", "Open Sans Italic", "Open Sans Condensed", "Open Sans Semibold",
          "Open Sans Bold", "Manrope-Regular", "Manrope-ExtraBold", "Manrope-Bold", "Manrope-SemiBold",
          "Manrope-Medium", "Manrope-Light", "Manrope-ExtraLight"})
        EXPECT_TRUE(fonts.contains(family)) << family;
    for (const char* name : {"logo", "title", "copy", "floppy", "folder", "recyclebin", "meters", "save",
                             "load", "scale", "help", "peak", "ls", "hs", "hc", "lc", "bp", "notch"})
        EXPECT_TRUE(svgs.contains(name)) << name;
    for (const char* name :
         {"product_logo", "close",       "back",        "forward",         "orchestra_bg", "violin_I",
          "violin_II",    "viola",       "cello",       "harp_1",          "piano_1",      "harp_2",
          "piano_2",      "double_bass", "horns_back",  "horns_front",     "percussion",   "timpani",
          "mallets",      "woodwinds",   "brass",       "drums_vocals_bg", "soprano",      "alto",
          "tenor",        "bass",        "small-choir", "big-choir",       "drumset-1",    "drumset-2",
          "solo-vox1",    "solo-vox2",   "solo-left",   "solo-right",      "general_bg",   "front",
          "middle",       "back_"}) {
        EXPECT_TRUE(bitmaps.contains(name)) << name;
        EXPECT_TRUE(bitmaps.contains(std::string(name) + "@2x")) << name;
    }
}

TEST(ArtRenderTest, EveryEmbeddedFontIsATypefaceOfItsWeight) {
    // The families load through the painter's font layer, and each file is the face its name says:
    // widths of one text order by weight and width (a swapped or wrong file breaks the order).
    const std::shared_ptr<Toolkit::FontCache> cache = Toolkit::FontCache::getInstance();
    Toolkit::Bitmap target;
    ASSERT_TRUE(target.init(8, 8));
    Toolkit::Painter painter;
    painter.init(target);
    painter.setTextSize(20.0f);
    std::map<std::string, float> widths;
    for (const ArtRegistration& r : artRegistrations()) {
        if (r.function != "embedFont")
            continue;
        const std::string bytes = artReadText(fs::path(HALVO_GUI_ASSET_DIR) / r.file);
        const std::string name = "art-render-test " + r.name;
        ASSERT_TRUE(cache->contains(name.c_str()) ||
                    cache->add(name.c_str(), bytes.data(), static_cast<std::uint32_t>(bytes.size())))
            << r.file;
        ASSERT_TRUE(painter.setFont(name.c_str())) << r.name;
        widths[r.name] = painter.textWidth("Ostrell Tarrow 0123");
        EXPECT_GT(widths[r.name], 100.0f) << r.name;
    }
    ASSERT_EQ(widths.size(), 13u);
    EXPECT_LT(widths["Open Sans Condensed"], widths["Open Sans"]);
    EXPECT_LT(widths["Open Sans Light"], widths["Open Sans Bold"]);
    EXPECT_LT(widths["Open Sans"], widths["Open Sans Semibold"]);
    EXPECT_LT(widths["Open Sans Semibold"], widths["Open Sans Bold"]);
    EXPECT_NE(widths["Open Sans Italic"], widths["Open Sans"]);
    const char* manrope[] = {"Manrope-ExtraLight", "Manrope-Light", "Manrope-Regular",  "Manrope-Medium",
                             "Manrope-SemiBold",   "Manrope-Bold",  "Manrope-ExtraBold"};
    for (std::size_t i = 1; i < std::size(manrope); ++i)
        EXPECT_LT(widths[manrope[i - 1]], widths[manrope[i]]) << manrope[i - 1] << " against " << manrope[i];
}

TEST(ArtRenderTest, StagePlansAndGalleryPicturesHaveTheirSizes) {
    struct Case {
        const char* file;
        int width, height;
        bool gallery = false;
    } const cases[] = {
        {"/bitmaps/orchestra_bg@1x.png", 900, 360}, {"/bitmaps/general_bg@2x.png", 1800, 720},
        {"/bitmaps/violin_I@2x.png", 80, 80},       {"/bitmaps/close@1x.png", 20, 20},
        {"orchestra.png", 1800, 720, true},         {"drums_vocals.png", 1800, 720, true},
        {"general.png", 1800, 720, true},
    };
    for (const Case& c : cases) {
        Toolkit::Bitmap picture;
        const std::string path = c.gallery ? std::string(HALVO_GALLERY_DIR) + "/" + c.file
                                           : std::string(HALVO_GUI_ASSET_DIR) + c.file;
        ASSERT_TRUE(picture.initFromFile(path.c_str())) << c.file;
        EXPECT_EQ(picture.pixelWidth(), c.width) << c.file;
        EXPECT_EQ(picture.pixelHeight(), c.height) << c.file;
    }
    // The plans are opaque on the editor's ground colour at their corners.
    Toolkit::Bitmap plan;
    ASSERT_TRUE(
        plan.initFromFile((std::string(HALVO_GUI_ASSET_DIR) + "/bitmaps/orchestra_bg@1x.png").c_str()));
    EXPECT_LE(artChannelDistance(plan.color(1, 1), 0xFF010D21u), kColourTolerance);
}

TEST(ArtRenderTest, EverySectionOfThePlansIsTintedInItsFamilyColour) {
    // The section centres the editor's tables place on the plans: each lies on its seating area,
    // so the pixel there is nearer the family colour than the bare stage floor is (by a margin
    // well above anti-aliasing).
    constexpr std::uint32_t strings = 0xFFF90047, brass = 0xFFF9C432, percussion = 0xFF05E0A7,
                            woodwind = 0xFF3869FF, harp = 0xFFFFA261, piano = 0xFFFFFFFF, vocal = 0xFF67CCFA,
                            general = 0xFFBBDAFF;
    struct Section {
        int x, y;
        std::uint32_t colour;
    };
    struct Plan {
        const char* picture;
        int floorX, floorY; // a bare floor point
        std::vector<Section> sections;
    } const plans[] = {
        {"orchestra_bg",
         450,
         250,
         {{250, 290, strings},
          {300, 204, strings},
          {560, 210, strings},
          {620, 290, strings},
          {740, 210, strings},
          {450, 165, woodwind},
          {290, 125, brass},
          {250, 64, brass},
          {590, 110, brass},
          {700, 55, percussion},
          {450, 60, percussion},
          {140, 60, percussion},
          {110, 190, harp},
          {110, 275, harp},
          {830, 120, piano},
          {830, 290, piano}}},
        {"drums_vocals_bg",
         450,
         260,
         {{180, 70, vocal},
          {360, 70, vocal},
          {540, 70, vocal},
          {720, 70, vocal},
          {450, 145, vocal},
          {450, 215, vocal},
          {250, 215, percussion},
          {650, 215, percussion},
          {370, 300, vocal},
          {530, 300, vocal},
          {120, 290, vocal},
          {780, 290, vocal}}},
        {"general_bg",
         330,
         180,
         {{200, 70, general},
          {450, 70, general},
          {700, 70, general},
          {200, 180, general},
          {450, 180, general},
          {700, 180, general},
          {200, 290, general},
          {450, 290, general},
          {700, 290, general}}},
    };
    auto distance = [](std::uint32_t a, std::uint32_t b) {
        int sum = 0;
        for (int shift = 0; shift < 24; shift += 8)
            sum += std::abs(int((a >> shift) & 0xFFu) - int((b >> shift) & 0xFFu));
        return sum;
    };
    constexpr int kMargin = 12; // summed over the three channels
    int sections = 0;
    for (const Plan& plan : plans) {
        Toolkit::Bitmap picture;
        ASSERT_TRUE(picture.initFromFile(
            (std::string(HALVO_GUI_ASSET_DIR) + "/bitmaps/" + plan.picture + "@1x.png").c_str()));
        const std::uint32_t floor = picture.color(plan.floorX, plan.floorY);
        for (const Section& section : plan.sections) {
            ++sections;
            EXPECT_LT(distance(picture.color(section.x, section.y), section.colour) + kMargin,
                      distance(floor, section.colour))
                << plan.picture << " at " << section.x << "," << section.y;
        }
    }
    EXPECT_EQ(sections, 37);
}

#endif

} // namespace
} // namespace art_render_test
} // namespace halvo::tools
