#include "gui/theme/app_stylesheet.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QPushButton>
#include <QScrollBar>
#include <QSpinBox>
#include <QSplitter>
#include <QStyle>
#include <QStyleOptionSpinBox>
#include <QStatusBar>
#include <QTabBar>
#include <QToolBar>
#include <QToolButton>
#include <DockManager.h>
#include <DockWidget.h>
#include <gtest/gtest.h>

#include "gui/theme/docking_style.h"
#include "gui/theme/color_math.h"
#include "gui/theme/control_styles.h"
#include "gui/theme/qss.h"
#include "gui/theme/theme_test_support.h"
#include "support/qt_messages.h"
#include "support/theme_gallery.h"

namespace pelko {
namespace {

using test::ThemeSandbox;

QApplication* qapp() { return qobject_cast<QApplication*>(QCoreApplication::instance()); }

std::string pixel_of(QWidget* w, QPoint at) {
    QImage img = w->grab().toImage();
    return img.pixelColor(at * img.devicePixelRatio()).name().toStdString();
}

std::string lower_of(const std::string& hex) { return QColor(QString::fromStdString(hex)).name().toStdString(); }

TEST(AppStylesheet, DerivedShadesAndSectionOrder) {
    ThemeSandbox sandbox;
    ThemeManager& tm = get_theme_manager();
    SheetColours d = sheet_colours(tm.find_theme("tallmere")->colors);
    EXPECT_EQ(d.accent_hover, "#26ffc2");
    EXPECT_EQ(d.caution_pressed, "#d99800");
    EXPECT_EQ(d.destructive_pressed, "#d93a3a");
    EXPECT_EQ(sheet_colours(tm.find_theme("light")->colors).accent_hover, "#4178ae");

    for (const auto& t : tm.themes()) {
        const std::string& sheet = t->get_stylesheet();
        // The docking rules close the sheet, directly after the pinned-pill frame.
        const std::string docking = docking_stylesheet(t->colors);
        ASSERT_GE(sheet.size(), docking.size());
        EXPECT_EQ(sheet.substr(sheet.size() - docking.size()), docking) << t->theme_id;
        const std::string before = sheet.substr(0, sheet.size() - docking.size());
        EXPECT_EQ(before.rfind("QFrame[role=\"pinned-pill\"]"), before.rfind("QFrame[role=\"pinned-pill\"] {"));
        EXPECT_GT(before.rfind("QFrame[role=\"pinned-pill\"]"), before.rfind("QLabel#drawer_legend_title"));
        // The embedded slider look is this theme's and has no pressed state.
        EXPECT_NE(sheet.find(slider_qss(t->colors.at("accent"), &t->colors, false)), std::string::npos);
        EXPECT_EQ(sheet.find(":pressed {\n    border-color"), std::string::npos);
        // Component classes are named by their selector form.
        EXPECT_NE(sheet.find("pelko--TimeSlider QPushButton#go_live_button:disabled:hover"), std::string::npos);
    }
    // A theme's sheet never carries another theme's accent.
    EXPECT_EQ(tm.find_theme("light")->get_stylesheet().find("#00ffb7"), std::string::npos);
    EXPECT_NE(tm.find_theme("light")->get_stylesheet().find("#2060A0"), std::string::npos);
    EXPECT_EQ(component_selector("TimeSlider"), "pelko--TimeSlider");
    EXPECT_EQ(qss_type_selector(gallery::SelectorProbe::staticMetaObject), "pelko--gallery--SelectorProbe");
}

// Every sheet is parsed and applied to every kind of widget it names without a Qt warning (the
// strict message handler fails the test otherwise), and the role looks really paint.
TEST(AppStylesheet, EverySheetAppliesCleanlyAndPaints) {
    ThemeSandbox sandbox;
    ThemeManager& tm = get_theme_manager();
    tm.set_app(qapp());
    for (const auto& t : tm.themes()) {
        SCOPED_TRACE(t->theme_id);
        tm.apply_theme(t->theme_id);
        auto gallery = gallery::build_theme_gallery();
        QMainWindow main;
        main.addToolBar("Tools")->addAction("Screenshot");
        main.statusBar()->showMessage("Connected");
        auto* dock = new ads::CDockManager(&main);
        dock->setStyleSheet("");
        for (const char* name : {"GEX", "Heatmap"}) {
            auto* w = new ads::CDockWidget(name);
            w->setWidget(new QTabBar);
            dock->addDockWidget(ads::RightDockWidgetArea, w);
        }
        QMenu menu;
        menu.setObjectName("instrument_menu");
        menu.addAction("SPX");
        QWidget extras;
        auto* chip = new QToolButton(&extras);
        chip->setProperty("role", "toolbar-chip");
        auto* split = new QSplitter(&extras);
        split->setProperty("role", "chart-splitter");
        new QScrollBar(Qt::Vertical, &extras);
        new QComboBox(split);
        new QLabel("x", split);
        for (QWidget* w : std::initializer_list<QWidget*>{gallery.get(), &main, &extras}) {
            w->show();
            w->grab();
        }
        menu.grab();

        EXPECT_EQ(pixel_of(gallery.get(), {2, 2}), lower_of(t->colors.at("bg_main")));
        auto* accent = gallery->findChild<QPushButton*>(gallery::ACCENT_BUTTON);
        EXPECT_EQ(pixel_of(accent, {4, accent->height() / 2}), lower_of(t->colors.at("accent")));
        auto* disabled = gallery->findChild<QPushButton*>(gallery::DISABLED_BUTTON);
        EXPECT_EQ(pixel_of(disabled, {4, disabled->height() / 2}),
                  lower_of(t->colors.at("disabled_item")));
        auto* segment = gallery->findChild<QPushButton*>(gallery::SEGMENT_CHECKED);
        EXPECT_EQ(pixel_of(segment, {3, 3}),
                  blend_toward(t->colors.at("bg_main"), t->colors.at("accent"), 0.18));
    }
    qapp()->setStyleSheet("");
}

// The themed spin box styles its step buttons, which drops the platform's arrows: each button
// must still show one, in the text colour, muted where the value cannot step that way.
TEST(AppStylesheet, SpinBoxStepButtonsShowTheirArrows) {
    struct Spin : QSpinBox {
        QRect part(QStyle::SubControl sc) const {
            QStyleOptionSpinBox opt;
            initStyleOption(&opt);
            return style()->subControlRect(QStyle::CC_SpinBox, &opt, sc, this);
        }
    };
    ThemeSandbox sandbox;
    ThemeManager& tm = get_theme_manager();
    tm.set_app(qapp());
    for (const char* theme : {"tallmere", "light"}) {
        SCOPED_TRACE(theme);
        tm.apply_theme(theme);
        const QColor text(QString::fromStdString(tm.find_theme(theme)->colors.at("text_primary")));
        const QColor ground(QString::fromStdString(tm.find_theme(theme)->colors.at("bg_overlay")));
        Spin spin;
        spin.setRange(0, 10);
        spin.resize(120, 30);
        spin.show();
        // Pixels of `colour` (within a few steps; or, with `unlike`, pixels far from it) inside one
        // step button.
        const auto inked = [&spin](QStyle::SubControl sc, const QColor& colour, bool unlike = false) {
            const QImage img = spin.grab().toImage();
            const QRect r = spin.part(sc);
            int n = 0;
            for (int y = r.top(); y <= r.bottom(); ++y)
                for (int x = r.left(); x <= r.right(); ++x) {
                    const QColor c = img.pixelColor(QPoint(x, y) * img.devicePixelRatio());
                    const int d = std::abs(c.red() - colour.red()) + std::abs(c.green() - colour.green()) +
                                  std::abs(c.blue() - colour.blue());
                    if (unlike ? d > 60 : d < 30) ++n;
                }
            return n;
        };
        spin.setValue(5);
        EXPECT_GE(inked(QStyle::SC_SpinBoxUp, text), 8);
        EXPECT_GE(inked(QStyle::SC_SpinBoxDown, text), 8);
        // At the bottom of the range the down arrow stays, muted: ink, none of it in the text colour.
        spin.setValue(0);
        EXPECT_GE(inked(QStyle::SC_SpinBoxDown, ground, true), 8);
        EXPECT_EQ(inked(QStyle::SC_SpinBoxDown, text), 0);
    }
    qapp()->setStyleSheet("");
}

TEST(AppStylesheet, TypeSelectorMatchesTheNamespacedClass) {
    ThemeSandbox sandbox;
    auto gallery = gallery::build_theme_gallery();
    auto* probe = gallery->findChild<gallery::SelectorProbe*>(gallery::SELECTOR_PROBE);
    ASSERT_NE(probe, nullptr);
    qapp()->setStyleSheet(QString::fromStdString(qss_type_selector(*probe->metaObject()) +
                                                 " { background-color: #123456; border: none; }"));
    gallery->show();
    EXPECT_EQ(pixel_of(probe, {12, 12}), "#123456");
    qapp()->setStyleSheet("");
}

}  // namespace
}  // namespace pelko

namespace pelko {
namespace {

// The harness itself: a sheet Qt cannot parse is reported, so the clean runs above mean something.
TEST(AppStylesheet, UnparsableSheetIsReported) {
    test::ExpectQtWarning expected("Could not parse");
    qapp()->setStyleSheet("QWidget { color: #fff; ");
    QWidget w;
    w.show();
    w.grab();
    qapp()->setStyleSheet("");
}

}  // namespace
}  // namespace pelko
