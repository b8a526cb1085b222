// The theme pass and the compact metric rows: card colours by category and dock state, header
// style texts, value styles and their cache.
#include <gtest/gtest.h>

#include <QApplication>
#include <QVBoxLayout>

#include "gui/fonts.h"
#include "gui/theme/color_math.h"
#include "gui/theme/theme_manager.h"
#include "gui/panels/panel_header.h"
#include "gui/panels/sample_panel.h"
#include "gui/ui_constants.h"

namespace pelko::test {
namespace {

// Takes expected values from the active theme's tokens, builds sample panels under that theme, and
// compares their recorded colours, style texts and grabbed pixels with them. The fixture lends the
// theme manager the running application, because the header bar is drawn from the application
// sheet, while toggles and metric rows carry style texts of their own. What a panel remembers from
// one theme, its cached value styles and each row's last style, has to be dropped by its
// apply_theme, which the last two tests check.
QColor token(const char* name) { return QColor(QString::fromStdString(get_theme_color(name))); }
std::string token_name(const char* name) { return token(name).name().toStdString(); }

// The application sheet and the theme manager are shared by the whole process, so the fixture
// saves the sheet and puts it back, and a test may switch themes in between.
class PanelThemeTest : public ::testing::Test {
protected:
    // The header's looks are the application sheet's.
    void SetUp() override {
        _app_sheet = qApp->styleSheet();
        get_theme_manager().set_app(qobject_cast<QApplication*>(QCoreApplication::instance()));
        get_theme_manager().apply_theme("tallmere");
    }
    void TearDown() override {
        // The theme is reset while the manager still has the application, for a test may have left
        // another one active. The saved sheet goes back last, after the manager has let go, so the
        // reset cannot overwrite it.
        get_theme_manager().apply_theme("tallmere");
        get_theme_manager().set_app(nullptr);
        qApp->setStyleSheet(_app_sheet);
    }
    QString _app_sheet;
};

std::string pixel(const QImage& img, int x, int y) { return img.pixelColor(x, y).name().toStdString(); }
std::string hex(const char* token) { return token_name(token); }

TEST_F(PanelThemeTest, CardAndHeaderFollowCategoryAndDockState) {
    struct Case {
        const char* what;
        PanelCategory category;
        bool docked;
        const char* border;
        const char* header_bg;
        const char* header_text;
        double bot_r;
        const char* outer;
    };
    // Between the two intraday rows only the corners change: the bottom radius is 4 docked and 0
    // floating. The big picture row swaps the colours instead, filling the header with
    // text_secondary and writing on it in bg_main.
    const Case cases[] = {
        {"intraday docked", PanelCategory::Intraday, true, "ui_panel_border", "bg_overlay", "text_secondary", 4, "4px"},
        {"intraday floating", PanelCategory::Intraday, false, "ui_panel_border", "bg_overlay", "text_secondary", 0, "0px"},
        {"big picture docked", PanelCategory::BigPicture, true, "text_secondary", "text_secondary", "bg_main", 4, "4px"},
    };
    for (const auto& c : cases) {
        PanelClass cls = SAMPLE_CLASS;
        cls.PANEL_CATEGORY = c.category;
        cls.HAS_SETTINGS_COG = true;
        auto panel = BasePanel::create<SamplePanel>(cls);
        QWidget title_bar;  // the dock area's title bar, in the window's ground
        // Declared after title_bar, so it is destroyed first and leaves its parent. The other way
        // round, the parent would delete its child and the unique_ptr would delete it again.
        std::unique_ptr<detail::HeaderBar> bar(panel->create_panel_header());
        bar->setParent(&title_bar);
        panel->set_header_docked(c.docked);
        EXPECT_EQ(*Probe::card_bg(*panel), token("bg_main")) << c.what;
        EXPECT_EQ(*Probe::card_border_color(*panel), token(c.border)) << c.what;
        EXPECT_EQ(*Probe::seam_wedge_color(*panel), token(c.header_bg)) << c.what;
        EXPECT_EQ(Probe::card_top_r(*panel), 4.0);
        EXPECT_EQ(Probe::card_bot_r(*panel), c.bot_r);
        EXPECT_EQ(Probe::header_icon_color(*panel), get_theme_color(c.header_text));
        // Drawn by the application sheet: no widget of the header keeps a sheet of its own.
        title_bar.resize(300, PANEL_HEADER_HEIGHT);
        bar->resize(300, PANEL_HEADER_HEIGHT);
        bar->layout()->activate();
        const QImage img = title_bar.grab().toImage();
        const int h = img.height();
        // Column 0 is the one-pixel edge and column 1 the fill. The bottom row stays clear of the
        // rounded top corners.
        EXPECT_EQ(pixel(img, 1, h - 1), hex(c.header_bg)) << c.what;
        EXPECT_EQ(pixel(img, 0, h - 1), hex(c.border)) << c.what;
        // Docked, the top corners round off; floating, the edge runs into the corner.
        EXPECT_EQ(pixel(img, 0, 0), hex(std::string(c.outer) == "0px" ? c.border : "bg_main")) << c.what;
        auto* title = bar->findChild<QLabel*>("panel_header_title");
        // The sheet's text colour ends up in the label's palette, which saves picking it out of
        // softened glyph pixels.
        EXPECT_EQ(title->palette().color(title->foregroundRole()).name().toStdString(), hex(c.header_text)) << c.what;
        QPushButton* cog = Probe::settings_btn(*panel);
        // Two pixels in, at half height, lies between the button's edge and its text, so the pixel
        // is plain background.
        const QPoint cog_at = cog->mapTo(bar.get(), QPoint(2, cog->height() / 2));
        EXPECT_EQ(pixel(img, cog_at.x(), cog_at.y()),
                  blend_toward(get_theme_color("button_hover"), get_theme_color("text_secondary"), 0.15))
            << c.what;
        // A widget's own sheet would take precedence over the application's, so one left here
        // could keep an old colour after a theme change.
        for (QWidget* w : bar->findChildren<QWidget*>()) EXPECT_TRUE(w->styleSheet().isEmpty()) << c.what;
        EXPECT_TRUE(bar->styleSheet().isEmpty());
        EXPECT_FALSE(panel->close_button()->icon().isNull());
    }
}

TEST_F(PanelThemeTest, TogglesAndPillUseTintedColours) {
    // The hex pairs turn into decimals, 33 to 51, 66 to 102 and ff to 255, and the alpha is 30
    // unless one is passed.
    EXPECT_EQ(Probe::accent_tint_bg("#3366ff"), "rgba(51, 102, 255, 30)");
    EXPECT_EQ(Probe::accent_tint_bg("#3366ff", 80), "rgba(51, 102, 255, 80)");
    for (const PanelCategory category : {PanelCategory::Intraday, PanelCategory::BigPicture}) {
        PanelClass cls = SAMPLE_CLASS;
        cls.PANEL_CATEGORY = category;
        auto panel = BasePanel::create<SamplePanel>(cls);
        QPushButton btn;
        Probe::style_header_toggle(*panel, &btn, "surface_toggle_btn", true);
        const std::string sheet = btn.styleSheet().toStdString();
        const std::string accent = get_theme_color("accent");
        EXPECT_NE(sheet.find("border: 1px solid " + accent), std::string::npos);
        EXPECT_NE(sheet.find("background: " + Probe::accent_tint_bg(accent)), std::string::npos);
        const bool big = category == PanelCategory::BigPicture;
        const std::string rest_text = get_theme_color(big ? "bg_main" : "text_secondary");
        const std::string hover_text = get_theme_color(big ? "bg_main" : "text_primary");
        // The trailing "; background" pins the match to the resting rule, since in the hover rule
        // the background comes before the colour.
        EXPECT_NE(sheet.find("color: " + rest_text + "; background"), std::string::npos) << sheet;
        EXPECT_NE(sheet.find(":hover { background: " + get_theme_color("button_hover") + "; color: " + hover_text),
                  std::string::npos)
            << sheet;
    }
    // The futures pill, in the header: the warning colour on its faint tint, from the application sheet.
    PanelClass cls = SAMPLE_CLASS;
    cls.USES_FUTURES_SCALE = true;
    auto panel = BasePanel::create<SamplePanel>(cls);
    // Set before the bar is built, so the pill starts out unhidden and the layout gives it room.
    panel->set_futures_mode(true);
    std::unique_ptr<detail::HeaderBar> bar(panel->create_panel_header());
    bar->resize(300, PANEL_HEADER_HEIGHT);
    bar->layout()->activate();
    auto* pill = bar->findChild<QLabel*>("futures_mode_pill");
    ASSERT_NE(pill, nullptr);
    const QImage img = bar->grab().toImage();
    const QPoint edge = pill->mapTo(bar.get(), QPoint(pill->width() / 2, 0));
    EXPECT_EQ(pixel(img, edge.x(), edge.y()), token_name("accent_warning"));
    EXPECT_EQ(pill->palette().color(pill->foregroundRole()).name().toStdString(), token_name("accent_warning"));
    EXPECT_TRUE(pill->styleSheet().isEmpty());
}

FormattedValue fmt(double, const std::string&, const ChartParams&) { return {"1", "green"}; }

TEST_F(PanelThemeTest, CompactRowsAndTheirRecords) {
    auto panel = BasePanel::create<SamplePanel>();
    // The layout sits on no widget, so it does not own the row widgets. The loop at the end
    // deletes each one before its item, because the item is how the widget is reached.
    QVBoxLayout layout;
    Probe::build_compact_list(*panel, &layout, {});
    EXPECT_EQ(layout.count(), 0);
    EXPECT_TRUE(Probe::metric_rows(*panel).empty());

    // Three rows are laid out, but records are keyed by id, so the two "dup" rows share one and
    // the later row's labels replace the earlier ones in it.
    Probe::build_compact_list(*panel, &layout, {{"gr_net_gex", "Net GEX", fmt, "Net gamma exposure"},
                                         {"dup", "First", fmt, ""},
                                         {"dup", "Second <b>x</b>", fmt, ""}});
    EXPECT_EQ(layout.count(), 3);
    ASSERT_EQ(Probe::metric_rows(*panel).size(), 2u);
    const MetricRow& row = Probe::metric_rows(*panel).at("gr_net_gex");
    EXPECT_EQ(row.name->text(), "NET GEX");
    EXPECT_EQ(row.name->objectName(), "compact_name_gr_net_gex");
    EXPECT_EQ(row.value->text(), "--");
    EXPECT_EQ(row.value->objectName(), "compact_value_gr_net_gex");
    EXPECT_EQ(row.value->alignment(), Qt::AlignRight | Qt::AlignVCenter);
    EXPECT_TRUE(row.compact_row);
    EXPECT_EQ(row.hero_font_size, 13);
    EXPECT_FALSE(row.last_style);
    EXPECT_EQ(layout.itemAt(0)->widget()->toolTip(), "Net gamma exposure");
    EXPECT_EQ(Probe::metric_rows(*panel).at("dup").name->text(), "SECOND <B>X</B>");
    // Plain text keeps the tags as visible characters, where automatic detection could take them
    // for markup.
    EXPECT_EQ(Probe::metric_rows(*panel).at("dup").name->textFormat(), Qt::PlainText);
    while (auto* item = layout.takeAt(0)) delete item->widget(), delete item;
}

TEST_F(PanelThemeTest, ThemePassRestylesNamesAndResetsEveryRow) {
    auto panel = BasePanel::create<SamplePanel>();
    QVBoxLayout layout;
    Probe::build_compact_list(*panel, &layout, {{"a", "Alpha", fmt, ""}});
    QLabel hero_name("HERO"), hero_value;
    MetricRow hero;
    hero.name = &hero_name;
    hero.value = &hero_value;
    hero.last_style = "old";
    // compact_row keeps its default here, unlike in the built row. The pass must leave this row's
    // name unstyled and still clear its remembered style.
    Probe::metric_rows(*panel).emplace("hero", hero);
    Probe::metric_rows(*panel).at("a").last_style = "old";
    panel->apply_theme();
    EXPECT_EQ(Probe::metric_rows(*panel).at("a").name->styleSheet().toStdString(),
              "QLabel { color: " + get_theme_color("text_secondary") +
                  "; font-size: 10px; font-weight: 600; letter-spacing: 1.0px; background: transparent; font-family: " +
                  std::string(FONT_FAMILY_CSS) + "; }");
    EXPECT_TRUE(hero_name.styleSheet().isEmpty());
    EXPECT_FALSE(Probe::metric_rows(*panel).at("a").last_style);
    EXPECT_FALSE(Probe::metric_rows(*panel).at("hero").last_style);
    while (auto* item = layout.takeAt(0)) delete item->widget(), delete item;
}

TEST_F(PanelThemeTest, ValueStylesResolveAndCache) {
    auto panel = BasePanel::create<SamplePanel>();
    const std::string fam = std::string(FONT_FAMILY_CSS);
    // A literal colour goes into the text as written, capitals included, while names such as
    // "green" below are looked up in the semantic palette.
    const std::string red_hex = Probe::get_value_style(*panel, std::string("#FF4444"), 16);
    EXPECT_EQ(red_hex, "QLabel { color: #FF4444; font-size: 16px; font-weight: 400; font-family: " + fam +
                           "; background: transparent; }");
    EXPECT_EQ(Probe::style_cache(*panel).size(), 1u);
    EXPECT_EQ(Probe::get_value_style(*panel, std::string("#FF4444"), 16), red_hex);
    EXPECT_EQ(Probe::style_cache(*panel).size(), 1u);

    const auto palette = Probe::get_semantic_colors();
    const std::string green = Probe::get_value_style(*panel, std::string("green"), 13, true, true);
    EXPECT_NE(green.find("color: " + palette.at("green") + ";"), std::string::npos);
    EXPECT_NE(green.find("font-weight: 700; "), std::string::npos);
    EXPECT_NE(green.find("text-align: center; "), std::string::npos);
    EXPECT_NE(Probe::get_value_style(*panel, std::string("yellow")).find("color: " + palette.at("neutral") + ";"),
              std::string::npos);

    // A missing colour gives a fixed grey text with no font weight, and the cache must not grow
    // for it.
    const std::size_t cached = Probe::style_cache(*panel).size();
    EXPECT_EQ(Probe::get_value_style(*panel, std::nullopt),
              "QLabel { color: #888888; font-size: 13px; font-family: " + fam + "; background: transparent; }");
    EXPECT_EQ(Probe::style_cache(*panel).size(), cached);

    // Cached texts hold the old theme's hex values, so the panel's own pass must empty the cache.
    // The palette above is likewise a copy from before the switch, which is why the neutral colour
    // is fetched again.
    get_theme_manager().apply_theme("light");
    panel->apply_theme();
    EXPECT_TRUE(Probe::style_cache(*panel).empty());
    const std::string light_neutral = Probe::get_semantic_colors().at("neutral");
    EXPECT_NE(Probe::get_value_style(*panel, std::string("neutral")).find("color: " + light_neutral + ";"), std::string::npos);
}

}  // namespace
}  // namespace pelko::test
