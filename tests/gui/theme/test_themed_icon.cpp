/*
 * Follows an icon from its file to a pixmap: the path has to lie inside the icon root, the
 * document is parsed and refused if it reaches outside itself, its paints are recoloured by role,
 * and the result is rendered at device resolution. A failure at any of these stages gives an empty
 * result and a log line. The fixture points the process-wide icon root at a temporary folder, and
 * the recolouring test skips files and rendering to compare the SVG text itself.
 */
#include "gui/theme/themed_icon.h"

#include <filesystem>
#include <fstream>

#include <QDirIterator>
#include <QImage>
#include <gtest/gtest.h>

#include "gui/theme/icon_palette.h"
#include "gui/theme/theme_test_support.h"
#include "support/log_capture.h"
#include "support/qt_messages.h"
#include "core/resource_path.h"

namespace pelko {
namespace {

using test::LogCapture;

// Icons written into a private folder that stands for the resource folder.
class ThemedIconTest : public ::testing::Test {
protected:
    // The test framework builds a new fixture for each test, so themes, settings and files start
    // fresh every time.
    test::ThemeSandbox sandbox;
    test::TempDir dir;
    void SetUp() override { detail::set_icon_root_for_testing(dir.path()); }
    // An empty path brings back the default root. Without this, later tests would look for icons
    // in a folder that belonged to this one.
    void TearDown() override { detail::set_icon_root_for_testing({}); }
    // The stream is a temporary and closes at the end of its statement, so the text is on disk
    // before the path is returned.
    std::filesystem::path write(const std::string& name, const std::string& text) {
        auto p = dir.path() / name;
        std::ofstream(p) << text;
        return p;
    }
    // The recoloured document as the renderer would get it.
    static std::string recolored(const std::string& text) {
        SvgDocument doc = parse_svg(QByteArray::fromStdString(text));
        // Recolouring edits the tree in place, so the document is serialised only afterwards.
        _recolor(*doc.root);
        return serialize_svg(doc).toStdString();
    }
};

// The svg element is left open here; each document adds its content and the closing tag.
const char* const SVG_HEAD = "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 24 24\">";

TEST_F(ThemedIconTest, SizesAndDevicePixelRatio) {
    auto path = write("a.svg", std::string(SVG_HEAD) + "<rect id=\"positive\" width=\"24\" height=\"24\"/></svg>");
    // The edge is px times dpr with halves rounded to the even number, and at least 1: 27 * 1.5 =
    // 40.5 gives 40, 25 * 1.5 = 37.5 gives 38.
    struct Case {
        int px;
        double dpr;
        int edge;
    } cases[] = {{24, 1.5, 36}, {27, 1.5, 40}, {25, 1.5, 38}, {0, 1.0, 1}, {24, 1.0, 24}};
    for (const auto& c : cases) {
        auto pm = detail::render_themed_pixmap(path, c.px, c.dpr, true);
        ASSERT_TRUE(pm);
        EXPECT_EQ(pm->height(), pm->width());
        EXPECT_EQ(pm->width(), c.edge) << c.px << "@" << c.dpr;
        EXPECT_DOUBLE_EQ(pm->devicePixelRatio(), c.dpr);
    }
    // The rect names no fill and would be black by SVG's default; the role in its id makes it the
    // positive colour.
    QImage img = render_themed_icon(path, 24, 1.0)->pixmap(24, 24).toImage();
    EXPECT_EQ(img.pixelColor(12, 12).name().toStdString(), "#00ffb7");
    // With false as the last argument recolouring is off, so the authored fill survives although
    // the id names a role.
    QImage own = render_themed_icon(write("b.svg", std::string(SVG_HEAD) +
                                                       "<rect id=\"positive\" width=\"24\" height=\"24\" fill=\"#123456\"/></svg>"),
                                    24, 1.0, false)
                     ->pixmap(24, 24)
                     .toImage();
    EXPECT_EQ(own.pixelColor(12, 12).name().toStdString(), "#123456");
}

TEST_F(ThemedIconTest, FailuresAndRefusedDocuments) {
    LogCapture logs;
    EXPECT_FALSE(render_themed_icon(dir.path() / "missing.svg"));
    EXPECT_TRUE(logs.contains("[ICON] Could not parse " + (dir.path() / "missing.svg").string(), "WARNING"));
    EXPECT_FALSE(render_themed_icon(write("bad.svg", "<svg><rect></svg>")));
    // The log is not cleared in between, so the count covers both the missing file and the
    // mismatched tag.
    EXPECT_EQ(logs.count("[ICON] Could not parse"), 2);
    {
        test::ExpectQtWarning svg_warning("", 0);
        // This is well-formed XML, so it passes the parser and fails only when the renderer gets
        // it, hence the different message.
        EXPECT_FALSE(render_themed_icon(write("notsvg.svg", "<html xmlns=\"http://www.w3.org/1999/xhtml\"><p/></html>")));
    }
    EXPECT_TRUE(logs.contains("[ICON] Invalid SVG after recolor: "));

    // An icon has to be self-contained. These documents declare an entity or refer to something
    // outside: a DTD, an image, an element of another SVG file, a style sheet.
    const std::string refused[] = {
        "<?xml version=\"1.0\"?><!DOCTYPE svg [<!ENTITY a \"aaaa\">]><svg xmlns=\"http://www.w3.org/2000/svg\">&a;</svg>",
        "<?xml version=\"1.0\"?><!DOCTYPE svg SYSTEM \"file:///etc/passwd\"><svg xmlns=\"http://www.w3.org/2000/svg\"/>",
        std::string(SVG_HEAD) + "<image href=\"file:///etc/hostname\" width=\"4\" height=\"4\"/></svg>",
        std::string(SVG_HEAD) +
            "<use xmlns:xlink=\"http://www.w3.org/1999/xlink\" xlink:href=\"other.svg#x\"/></svg>",
        "<?xml-stylesheet href=\"x.css\"?>" + std::string(SVG_HEAD) + "</svg>",
    };
    int n = 0;
    for (const auto& text : refused) {
        // Cleared on every round so that the message found below belongs to this document and not
        // to the one before.
        logs.clear();
        EXPECT_FALSE(render_themed_icon(write("r" + std::to_string(n++) + ".svg", text))) << text;
        EXPECT_TRUE(logs.contains("[ICON] Could not parse")) << text;
    }
    // A plain public DOCTYPE, as exported files carry, and local references are fine.
    EXPECT_TRUE(render_themed_icon(write("ok.svg",
                                         "<?xml version=\"1.0\"?><!DOCTYPE svg PUBLIC \"-//W3C//DTD SVG 1.1//EN\" "
                                         "\"http://www.w3.org/Graphics/SVG/1.1/DTD/svg11.dtd\">" +
                                             std::string(SVG_HEAD) +
                                             "<defs><rect id=\"r\" width=\"4\" height=\"4\"/></defs>"
                                             "<use xmlns:xlink=\"http://www.w3.org/1999/xlink\" xlink:href=\"#r\"/></svg>")));
    // Outside the resource folder nothing is read.
    detail::set_icon_root_for_testing(dir.path() / "sub");
    logs.clear();
    // The same file rendered a moment ago; only the root has moved, so its location alone causes
    // the refusal.
    EXPECT_FALSE(render_themed_icon(dir.path() / "ok.svg"));
    EXPECT_TRUE(logs.contains("not inside the resource folder"));
}

TEST_F(ThemedIconTest, RecolouringRules) {
    reconcile_chart_defaults();  // the role colours read the stored chart settings
    // tallmere: positive #00ffb7, negative #9418ff lifted to #b969ff, neutral #ffffff, emphasis #ffb300.
    const std::string out = recolored(std::string(SVG_HEAD) +
        "<g id=\"positive\">"
        "<path id=\"c1\" fill=\"none\" stroke=\"#8800ff\"/>"
        "<path id=\"c2\"/>"
        "<path id=\"c3\" fill=\"url(#grad)\"/>"
        "<path id=\"c4\" style=\" Fill : #8800ff80;stroke-width:2;\"/>"
        "<path id=\"c5\" style=\"opacity:0.5\"/>"
        "<g id=\"negative_inner\"><path id=\"c6\" fill=\"#ffffff\"/></g>"
        "</g>"
        "<path id=\"w1\" fill=\"#ffffff\" stroke=\"#8800ff\"/>"
        "<path id=\"w2\" fill=\"#00ffb780\"/>"
        "<path id=\"w3\" fill=\"#123456\"/>"
        "<linearGradient id=\"grad\"><stop stop-color=\"#8800ffcc\"/>"
        "<stop style=\"stop-color:#00ffb7;stop-opacity:0.4\"/><stop stop-color=\"#abcdef\"/></linearGradient>"
        "</svg>");
    // The fragments depend on attribute order: existing attributes keep their place and new ones
    // are added at the end.
    auto has = [&](const std::string& s) { return out.find(s) != std::string::npos; };
    EXPECT_TRUE(has("id=\"c1\" fill=\"none\" stroke=\"#00ffb7\"")) << out;
    // An element with no paint of its own is filled by default, so the role colour has to be
    // written out. c5, which carries a style, is left as it was.
    EXPECT_TRUE(has("id=\"c2\" fill=\"#00ffb7\"")) << out;
    EXPECT_TRUE(has("id=\"c3\" fill=\"url(#grad)\"")) << out;
    // The property is found despite its capital and spaces. Its alpha moves to an attribute, 128 /
    // 255 = 0.502, and the rest of the style stays.
    EXPECT_TRUE(has("style=\" Fill :#00ffb7;stroke-width:2;\" fill-opacity=\"0.502\"")) << out;
    EXPECT_TRUE(has("id=\"c5\" style=\"opacity:0.5\"/>")) << out;
    EXPECT_TRUE(has("id=\"c6\" fill=\"#b969ff\"")) << out;  // the nearest role decides
    // No role applies here, so the authored colour is matched instead: white means neutral, and
    // the stroke follows it although its own violet would give #b969ff.
    EXPECT_TRUE(has("id=\"w1\" fill=\"#ffffff\" stroke=\"#ffffff\"")) << out;  // the fill decides
    EXPECT_TRUE(has("id=\"w2\" fill=\"#00ffb7\" fill-opacity=\"0.502\"")) << out;
    EXPECT_TRUE(has("id=\"w3\" fill=\"#123456\"")) << out;
    EXPECT_TRUE(has("<stop stop-color=\"#b969ff\"/>")) << out;
    // A style property overrides an attribute of the same name, so stop-color has to leave the
    // style for the new attribute to take effect.
    EXPECT_TRUE(has("<stop style=\"stop-opacity:0.4\" stop-color=\"#00ffb7\"/>")) << out;
    EXPECT_TRUE(has("<stop stop-color=\"#abcdef\"/>")) << out;
}

// Every icon the program ships parses, passes the safety checks and renders in every theme.
TEST_F(ThemedIconTest, EveryShippedIconRenders) {
    // Undoes the folder set in SetUp, since this test reads the real assets.
    detail::set_icon_root_for_testing({});
    QDirIterator it(QString::fromStdString(get_resource_path("assets").string()), {"*.svg"}, QDir::Files,
                    QDirIterator::Subdirectories);
    int count = 0;
    while (it.hasNext()) {
        const std::string path = it.next().toStdString();
        ++count;
        for (const auto& [id, label] : get_theme_manager().get_themes_list()) {
            // Colours are taken from the current theme while rendering, so the theme has to be
            // applied before each render.
            get_theme_manager().apply_theme(id);
            auto icon = render_themed_icon(path, 24, 1.5);
            ASSERT_TRUE(icon) << path << " " << id;
            QImage img = icon->pixmap(36, 36).toImage().convertToFormat(QImage::Format_ARGB32);
            int painted = 0;
            for (int y = 0; y < img.height(); ++y)
                for (int x = 0; x < img.width(); ++x) painted += qAlpha(img.pixel(x, y)) > 0;
            // An icon can render without an error and still be blank. The floor of 36 pixels is
            // about 3 % of a 36 by 36 image.
            EXPECT_GT(painted, 36) << path << " " << id;
        }
    }
    // If the folder were not found the loop would never run, and this lower bound keeps the test
    // from passing with nothing checked.
    EXPECT_GE(count, 9);
}

}  // namespace
}  // namespace pelko
