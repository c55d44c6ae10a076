// The compiled-in skin pictures and icon, their generator, and the desktop files with their
// install rules. The window's layout places controls from the picture sizes, so a picture of
// the wrong size moves controls; a missing one leaves a control blank. Every skin picture
// also comes drawn at twice its size for scaled screens (name@2x.png).
#include <gtest/gtest.h>

#include <QFile>
#include <QImage>
#include <QString>
#include <cstdlib>
#include <regex>
#include <string>
#include <vector>

#include "corvane_config.h"
#include "corvane_resources.h"
#include "fixtures/process.h"

namespace {

struct Picture {
    std::string path;  // under the resource root or the generator's output directory
    int width;
    int height;
};

struct ButtonSize {
    const char* name;
    int width;
    int height;
};

const ButtonSize kButtons[] = {
    {"close", 22, 22},     {"min", 17, 17},       {"top", 17, 17},       {"url", 88, 10},
    {"speaker", 12, 12},   {"headphone", 12, 12}, {"measure", 12, 12},   {"toolname", 143, 12},
    {"bralo", 82, 25},     {"generator", 82, 25}, {"freq", 82, 25},      {"over", 82, 25},
    {"test", 82, 25},      {"bralostop", 82, 25}, {"bralokeep", 82, 25}, {"bralonext", 73, 22},
    {"braloprev", 73, 22},
};

const char* const kStates[] = {"leave", "move", "down"};

const int kIconSizes[] = {256, 128, 72, 64, 48, 32, 16};

// The skin's pictures at their size, without the "@2x" companions.
std::vector<Picture> SkinPictures() {
    std::vector<Picture> all = {
        {"skin/title.png", 590, 64},       {"skin/tab01.png", 330, 18},
        {"skin/tab02.png", 330, 18},       {"skin/tab03.png", 330, 18},
        {"skin/splash.png", 352, 69},      {"skin/toollogo.png", 254, 38},
        {"skin/productphoto.png", 84, 97}, {"skin/productdoc.png", 38, 10},
    };
    for (const ButtonSize& b : kButtons) {
        for (const char* state : kStates) {
            all.push_back(
                {std::string("skin/") + b.name + "_" + state + ".png", b.width, b.height});
        }
        all.push_back({std::string("skin/") + b.name + "_mask.png", b.width, b.height});
    }
    return all;
}

// "skin/title.png" -> "skin/title@2x.png"
std::string Large(const std::string& path) {
    return path.substr(0, path.rfind('.')) + "@2x" + path.substr(path.rfind('.'));
}

std::vector<Picture> AllPictures() {
    std::vector<Picture> all = SkinPictures();
    for (const Picture& pic : SkinPictures())
        all.push_back({Large(pic.path), 2 * pic.width, 2 * pic.height});
    for (int n : kIconSizes) {
        all.push_back({"icons/corvane-speaker-tool-" + std::to_string(n) + ".png", n, n});
    }
    return all;
}

QImage Load(const std::string& path) {
    return QImage(QString::fromStdString(path));
}

std::string ResourcePath(const std::string& relative) {
    return ":/" + relative;
}

class SkinResources : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { CorvaneInitResources(); }
};

TEST_F(SkinResources, EveryPictureIsCompiledInWithItsSize) {
    for (const Picture& pic : AllPictures()) {
        SCOPED_TRACE(pic.path);
        const QImage image = Load(ResourcePath(pic.path));
        ASSERT_FALSE(image.isNull());
        EXPECT_EQ(image.width(), pic.width);
        EXPECT_EQ(image.height(), pic.height);
    }
}

TEST_F(SkinResources, IconsKeepTheirTransparency) {
    for (int n : kIconSizes) {
        SCOPED_TRACE(n);
        const QImage icon =
            Load(ResourcePath("icons/corvane-speaker-tool-" + std::to_string(n) + ".png"));
        ASSERT_TRUE(icon.hasAlphaChannel());
        // The tile has rounded corners: the corner pixel shows what lies beneath.
        EXPECT_EQ(qAlpha(icon.pixel(0, 0)), 0);
        EXPECT_EQ(qAlpha(icon.pixel(n / 2, n / 2)), 255);
    }
}

// A button whose hover or pressed picture equals another state gives no feedback.
TEST_F(SkinResources, EveryButtonStateLooksDifferent) {
    for (const ButtonSize& b : kButtons) {
        SCOPED_TRACE(b.name);
        const std::string base = std::string("skin/") + b.name + "_";
        const QImage leave = Load(ResourcePath(base + "leave.png"));
        const QImage move = Load(ResourcePath(base + "move.png"));
        const QImage down = Load(ResourcePath(base + "down.png"));
        EXPECT_NE(leave, move);
        EXPECT_NE(move, down);
        EXPECT_NE(leave, down);
    }
}

TEST_F(SkinResources, EachTabStripShowsAnotherTabActive) {
    const QImage tab1 = Load(ResourcePath("skin/tab01.png"));
    const QImage tab2 = Load(ResourcePath("skin/tab02.png"));
    const QImage tab3 = Load(ResourcePath("skin/tab03.png"));
    EXPECT_NE(tab1, tab2);
    EXPECT_NE(tab2, tab3);
    EXPECT_NE(tab1, tab3);
}

// How far apart two images of one size are: the mean difference of their channels, 0 to 255.
double MeanDifference(const QImage& a, const QImage& b) {
    const QImage x = a.convertToFormat(QImage::Format_ARGB32);
    const QImage y = b.convertToFormat(QImage::Format_ARGB32);
    double sum = 0;
    for (int row = 0; row < x.height(); ++row) {
        for (int col = 0; col < x.width(); ++col) {
            const QRgb p = x.pixel(col, row);
            const QRgb q = y.pixel(col, row);
            sum += std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q)) +
                   std::abs(qBlue(p) - qBlue(q));
        }
    }
    return sum / (3.0 * x.width() * x.height());
}

// Of the 2 x 2 blocks of a picture drawn at twice the size, the share that are not one
// colour: 0 for a picture whose pixels were only doubled.
double ShareOfMixedBlocks(const QImage& image) {
    const QImage x = image.convertToFormat(QImage::Format_ARGB32);
    int mixed = 0;
    int all = 0;
    for (int row = 0; row + 1 < x.height(); row += 2) {
        for (int col = 0; col + 1 < x.width(); col += 2) {
            const QRgb p = x.pixel(col, row);
            ++all;
            if (x.pixel(col + 1, row) != p || x.pixel(col, row + 1) != p ||
                x.pixel(col + 1, row + 1) != p)
                ++mixed;
        }
    }
    return all ? static_cast<double>(mixed) / all : 0.0;
}

// How sharp a picture is: the mean squared step between neighbouring pixels' grey levels.
// Smoothing a picture to a larger size spreads each edge over more pixels, in smaller steps.
double Sharpness(const QImage& image) {
    const QImage x = image.convertToFormat(QImage::Format_ARGB32);
    double sum = 0;
    for (int row = 0; row + 1 < x.height(); ++row) {
        for (int col = 0; col + 1 < x.width(); ++col) {
            const int here = qGray(x.pixel(col, row));
            const int right = qGray(x.pixel(col + 1, row));
            const int below = qGray(x.pixel(col, row + 1));
            sum += (right - here) * (right - here) + (below - here) * (below - here);
        }
    }
    return sum / (static_cast<double>(x.width()) * x.height());
}

// The large picture is the same drawing as the small one: brought down to the small size it
// looks alike (one drawn at the wrong place or size would not; small text differs most, as
// its glyphs are hinted to another pixel grid). And it is drawn, not enlarged: its edges are
// sharper than those of the small picture smoothed to its size, and across the skin most of
// its 2 x 2 blocks hold more than one colour, where doubled pixels would hold one.
TEST_F(SkinResources, LargePicturesAreTheSameDrawingWithMoreDetail) {
    double mixed = 0;
    int drawn = 0;
    for (const Picture& pic : SkinPictures()) {
        SCOPED_TRACE(pic.path);
        const QImage small = Load(ResourcePath(pic.path));
        const QImage large = Load(ResourcePath(Large(pic.path)));
        ASSERT_FALSE(small.isNull());
        ASSERT_FALSE(large.isNull());
        ASSERT_EQ(large.size(), small.size() * 2);
        const QImage down =
            large.scaled(small.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        EXPECT_LT(MeanDifference(down, small), 12.0);
        if (pic.path.find("_mask") != std::string::npos)
            continue;  // plain white: nothing to draw finer
        const QImage smoothed =
            small.scaled(large.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        EXPECT_GT(Sharpness(large), 1.5 * Sharpness(smoothed));
        mixed += ShareOfMixedBlocks(large);
        ++drawn;
    }
    ASSERT_GT(drawn, 0);
    EXPECT_GT(mixed / drawn, 0.25);
}

TEST(SkinGenerator, WritesEveryPictureWithItsSize) {
    testfx::TempDir out;
    const std::string log = out / "generator.log";
    ASSERT_EQ(testfx::RunCommand({CORVANE_SKIN_GEN, (out / "pictures")}, {}, log), 0)
        << testfx::ReadFile(log);
    for (const Picture& pic : AllPictures()) {
        SCOPED_TRACE(pic.path);
        const QImage image = Load(out / ("pictures/" + pic.path));
        ASSERT_FALSE(image.isNull());
        EXPECT_EQ(image.width(), pic.width);
        EXPECT_EQ(image.height(), pic.height);
    }
}

bool InPath(const std::string& program) {
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "";
    size_t start = 0;
    while (start <= dirs.size()) {
        const size_t end = dirs.find(':', start);
        const std::string dir = dirs.substr(start, end == std::string::npos ? end : end - start);
        if (!dir.empty() && access((dir + "/" + program).c_str(), X_OK) == 0)
            return true;
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return false;
}

const std::string kAppId = CORVANE_APP_ID;
// The desktop entry and the metainfo as configured for this build, named after the id.
const std::string kConfigured = std::string(CORVANE_BUILD_DIR) + "/resources/" + kAppId;

// The id for the maker's site address, as the build derives it; "" when it refuses.
std::string AppIdFor(const std::string& url) {
    testfx::TempDir tmp;
    const std::string log = tmp / "id.log";
    const int rc =
        testfx::RunCommand({CORVANE_CMAKE, "-DURL=" + url, "-P",
                            std::string(CORVANE_SOURCE_DIR) + "/cmake/CorvaneIdentity.cmake"},
                           {}, log);
    std::string out = testfx::ReadFile(log);
    while (!out.empty() && out.back() == '\n')
        out.pop_back();
    return rc == 0 ? out : "";
}

struct IdCase {
    const char* url;
    const char* id;  // "" where no id can be made
};

// Each element of the id must be a valid D-Bus name element, which the Wayland app id and
// the desktop entry's name are held to.
TEST(DesktopIdentity, IdIsTheSitesDomainReversed) {
    const IdCase cases[] = {
        {"https://www.corvane.example", "example.corvane.SpeakerTool"},
        {"https://www.corvane.example/", "example.corvane.SpeakerTool"},
        {"http://corvane.example:8080/products.html?x=1", "example.corvane.SpeakerTool"},
        {"HTTPS://WWW.Corvane.Example", "example.corvane.SpeakerTool"},
        {"https://user@speakers.corvane.example", "example.corvane.speakers.SpeakerTool"},
        {"https://www.my-maker.co.uk", "uk.co.my_maker.SpeakerTool"},
        {"https://3d.example.", "example._3d.SpeakerTool"},
        {"https://localhost", ""},
        {"not a url", ""},
    };
    for (const IdCase& c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(AppIdFor(c.url), c.id);
    }
    EXPECT_EQ(AppIdFor(CORVANE_SITE_URL), kAppId);
}

// The relaxed check is what software centres require; the strict one also wants what they
// show, such as the summary, which the relaxed one lets pass.
TEST(DesktopFiles, MetainfoPassesAppstreamValidation) {
    ASSERT_TRUE(InPath("appstream-util")) << "appstream-util is missing (scripts/deps.sh)";
    testfx::TempDir tmp;
    for (const char* mode : {"validate-relax", "validate"}) {
        SCOPED_TRACE(mode);
        const std::string log = tmp / (std::string(mode) + ".log");
        EXPECT_EQ(testfx::RunCommand(
                      {"appstream-util", mode, "--nonet", kConfigured + ".metainfo.xml"}, {}, log),
                  0)
            << testfx::ReadFile(log);
    }
}

TEST(DesktopFiles, DesktopEntryPassesValidation) {
    if (!InPath("desktop-file-validate")) {
        GTEST_SKIP() << "desktop-file-validate (desktop-file-utils) is not installed";
    }
    testfx::TempDir tmp;
    const std::string log = tmp / "validate.log";
    const int rc = testfx::RunCommand({"desktop-file-validate", kConfigured + ".desktop"}, {}, log);
    const std::string messages = testfx::ReadFile(log);
    EXPECT_EQ(rc, 0) << messages;
    // Warnings and hints do not change the exit status, but a desktop shows what they name.
    EXPECT_EQ(messages, "");
}

// The value of `key` in a key=value text, or "" when it is absent.
std::string KeyValue(const std::string& text, const std::string& key) {
    const std::string prefix = "\n" + key + "=";
    const size_t at = ("\n" + text).find(prefix);
    if (at == std::string::npos)
        return "";
    const size_t begin = at + prefix.size() - 1;
    return text.substr(begin, text.find('\n', begin) - begin);
}

// Installing puts each file where desktops look, and all of them go by the one id: the
// entry's file name, its icon name and window class, the metainfo's id and launchable.
TEST(DesktopFiles, InstallPlacesIconsEntryAndMetainfoUnderOneId) {
    testfx::TempDir prefix;
    const std::string log = prefix / "install.log";
    ASSERT_EQ(testfx::RunCommand({CORVANE_CMAKE, "--install", CORVANE_BUILD_DIR, "--component",
                                  "desktop", "--prefix", prefix / "usr"},
                                 {}, log),
              0)
        << testfx::ReadFile(log);
    const std::string share = prefix / "usr/share";

    const std::string entryFile = share + "/applications/" + kAppId + ".desktop";
    const std::string entry = testfx::ReadFile(entryFile);
    ASSERT_NE(entry, "") << entryFile;
    EXPECT_EQ(KeyValue(entry, "Icon"), kAppId);
    EXPECT_EQ(KeyValue(entry, "StartupWMClass"), kAppId);
    EXPECT_EQ(KeyValue(entry, "Exec"), "bralo");
    // The launcher's "Measure speakers" opens the measurement window, in the running copy
    // when there is one.
    EXPECT_EQ(KeyValue(entry, "Actions"), "measure;");
    EXPECT_NE(
        entry.find("\n[Desktop Action measure]\nName=Measure speakers\nExec=bralo --measure\n"),
        std::string::npos)
        << entry;
    for (int n : kIconSizes) {
        const std::string size = std::to_string(n);
        const std::string icon =
            share + "/icons/hicolor/" + size + "x" + size + "/apps/" + kAppId + ".png";
        SCOPED_TRACE(icon);
        const QImage image = Load(icon);
        ASSERT_FALSE(image.isNull());
        EXPECT_EQ(image.size(), QSize(n, n));
    }

    const std::string metainfoFile = share + "/metainfo/" + kAppId + ".metainfo.xml";
    const std::string metainfo = testfx::ReadFile(metainfoFile);
    ASSERT_NE(metainfo, "") << metainfoFile;
    const std::string expected[] = {
        "<id>" + kAppId + "</id>",
        "<launchable type=\"desktop-id\">" + kAppId + ".desktop</launchable>",
        "<binary>bralo</binary>",
        "<binary>kalvren</binary>",
        "<url type=\"homepage\">" CORVANE_SITE_URL "</url>",
    };
    for (const std::string& text : expected) {
        EXPECT_NE(metainfo.find(text), std::string::npos) << text;
    }
    // A software centre shows the screenshot and the notes of the release it offers.
    EXPECT_TRUE(std::regex_search(
        metainfo, std::regex("<screenshot type=\"default\">\\s*<caption>[^<]+</caption>\\s*"
                             "<image type=\"source\"[^>]*>https://[^<]+\\.png</image>")));
    EXPECT_TRUE(std::regex_search(
        metainfo, std::regex("<release version=\"" CORVANE_VERSION
                             "\" date=\"[0-9]{4}-[0-9]{2}-[0-9]{2}\">\\s*<description>"
                             "\\s*<p>[^<]+</p>")))
        << metainfo;
    // Nothing is left of the template.
    EXPECT_EQ(entry.find('@'), std::string::npos);
    EXPECT_EQ(metainfo.find('@'), std::string::npos);
}

}  // namespace
