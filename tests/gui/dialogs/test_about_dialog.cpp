/*
 * Drives the About box by clicks, keys and its rollback menu, with a FakeWorld recording what
 * would leave the program and probes reaching the private widgets. A test makes the box, hands
 * prepare_for_show the state of the update check, shows the box where clicks or visibility matter,
 * then reads widgets, result and recorded calls. The update dialog is examined inside the faked
 * modal run, so watch_exec must be installed before the action that starts it. The rollback tests
 * build on the same fixture and supply versions through the cache or by answering queued fetches.
 */
#include "gui/dialogs/about_dialog.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QAction>
#include <QCoreApplication>
#include <QImage>
#include <QLabel>
#include <QLayout>
#include <QMenu>
#include <QPixmap>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

#include "core/resource_path.h"
#include "gui/dialogs/about_dialog_probe.h"
#include "gui/dialogs/dialog_fakes.h"
#include "gui/dialogs/update_dialog.h"
#include "gui/dialogs/update_dialog_probe.h"
#include "gui/theme/color_math.h"
#include "gui/theme/theme_manager.h"
#include "gui/window/window_test_support.h"
#include "support/temp_dir.h"
#include "version.h"

namespace pelko {
namespace {

using A = AboutDialogProbe;
using AboutBox = ::pelko::AboutDialog;
using U = UpdateDialogProbe;
using Json = nlohmann::ordered_json;

// The fixture carries the same name as the dialog class and hides it in this namespace, which is
// why the dialog is reached through the AboutBox alias. Members are destroyed in reverse order, so
// the window goes first and the sandbox last.
class AboutDialog : public ::testing::Test {
protected:
    test::WindowSandbox sandbox;
    test::FakeWorld world;
    QWidget window;  // the main window stand-in

    // The box has the window as its Qt parent but belongs to the returned pointer; it must be gone
    // before the fixture's window is. The services are built here, so world.resources has to be
    // set earlier.
    std::unique_ptr<AboutBox> make() { return std::make_unique<AboutBox>(&window, world.services()); }

    // What the nested modal run saw: the update dialog and whether the About box was gone.
    struct Seen {
        // Values are copied out as strings, because the update dialog need not live past the modal
        // run.
        std::string title, heading, mode, current, target;
        std::optional<std::string> latest;
        QWidget* parent = nullptr;
        bool about_visible = true;
    };
    // Keeps a reference to the box, which must still exist when the hook runs. A failed ASSERT in
    // the hook leaves just the lambda; seen then stays empty, and the caller's ASSERT_TRUE(seen)
    // stops the test.
    void watch_exec(const AboutBox& about) {
        world.on_exec = [this, &about](QDialog& dialog) {
            auto* update = qobject_cast<UpdateDialog*>(&dialog);
            ASSERT_NE(update, nullptr);
            seen = Seen{update->windowTitle().toStdString(), U::title(*update)->text().toStdString(),
                        U::mode(*update),                    U::current_version(*update),
                        U::target_version(*update),          U::latest_version(*update),
                        update->parentWidget(),              about.isVisible()};
        };
    }
    std::optional<Seen> seen;
};

// After a check that failed the box does not claim the program is current; a known update still
// stands.
TEST_F(AboutDialog, AFailedCheckIsNotShownAsUpToDate) {
    auto d = make();
    QPushButton* b = A::update_btn(*d);
    // The same box is prepared three times, so each call must also undo the text and tooltip left
    // by the one before.
    d->prepare_for_show({.check_failed = true});
    EXPECT_EQ(b->text().toStdString(), "Update check failed");
    // Said in words; the HTTP library's text stays in the log.
    EXPECT_EQ(b->toolTip().toStdString(),
              "The update service could not be reached. It is asked again at the next check.");
    EXPECT_FALSE(b->isEnabled());
    // Both flags are set here: a known update outranks the failed check.
    d->prepare_for_show({.update_available = true, .latest_version = "2.0.1", .check_failed = true});
    EXPECT_EQ(b->text().toStdString(), "Update to v2.0.1");
    EXPECT_TRUE(b->toolTip().isEmpty());
    d->prepare_for_show({});
    EXPECT_EQ(b->text().toStdString(), "Up to Date");
    EXPECT_TRUE(b->toolTip().isEmpty());
}

TEST_F(AboutDialog, TheUpdateButtonOffersOnlyAKnownPlainVersion) {
    const std::string accent = get_theme_color("accent");
    // An offer needs all three: the update flag, a version, and a version that is plain. The
    // markup row matters because the version ends up in button and heading text.
    const struct Case {
        const char* name;
        bool available;
        std::optional<std::string> latest;
        std::string text;
        bool offered;
    } cases[] = {
        {"nothing known", false, std::nullopt, "Up to Date", false},
        {"an update", true, "2.0.1", "Update to v2.0.1", true},
        {"an update without a version", true, "", "Up to Date", false},
        {"a version without an update", false, "2.0.1", "Up to Date", false},
        {"a version that is not plain", true, "2.0.1 <b>now</b>", "Up to Date", false},
    };
    auto d = make();
    // One box serves all the rows, so the row after the offered one also proves that the accent
    // style, the hand cursor and the enabled state are taken back.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        d->prepare_for_show({.update_available = c.available, .latest_version = c.latest});
        QPushButton* b = A::update_btn(*d);
        EXPECT_EQ(b->text().toStdString(), c.text);
        EXPECT_EQ(b->isEnabled(), c.offered);
        EXPECT_EQ(b->cursor().shape(), c.offered ? Qt::PointingHandCursor : Qt::ArrowCursor);
        const std::string sheet = b->styleSheet().toStdString();
        if (c.offered) {
            EXPECT_NE(sheet.find("background-color: " + accent), std::string::npos) << sheet;
            EXPECT_NE(sheet.find("color: " + get_theme_color("on_accent")), std::string::npos) << sheet;
            // The hover colour is computed from the accent as the theme gives it, so the check
            // holds under another theme.
            EXPECT_NE(sheet.find(":hover { background-color: " + blend_toward(accent, "#ffffff", 0.15)),
                      std::string::npos)
                << sheet;
        } else {
            EXPECT_NE(sheet.find("background-color: transparent"), std::string::npos) << sheet;
            EXPECT_NE(sheet.find("border: 1px solid " + get_theme_color("ui_panel_border")), std::string::npos) << sheet;
            EXPECT_NE(sheet.find("color: " + get_theme_color("text_secondary")), std::string::npos) << sheet;
        }
        // The last version given is kept, offered or not.
        EXPECT_EQ(A::latest_version(*d), c.latest);
    }
}

TEST_F(AboutDialog, TheUpdateButtonClosesTheBoxBeforeTheUpdateDialogRuns) {
    auto d = make();
    d->prepare_for_show({.update_available = true, .latest_version = "2.0.1"});
    d->show();
    // Must come before the click, since the modal run happens inside it.
    watch_exec(*d);
    // The faked exec returns at once, so when the click returns the whole path has run: box
    // closed, update dialog built, hook called.
    QTest::mouseClick(A::update_btn(*d), Qt::LeftButton);
    ASSERT_TRUE(seen);
    EXPECT_FALSE(seen->about_visible);
    // The box's own result; the faked modal run returns Rejected, and that must not show up here.
    EXPECT_EQ(d->result(), QDialog::Accepted);
    EXPECT_EQ(seen->mode, UPDATE_MODE);
    EXPECT_EQ(seen->title, "Update Available");
    EXPECT_EQ(seen->current, VERSION);
    EXPECT_EQ(seen->latest, "2.0.1");
    EXPECT_EQ(seen->target, "2.0.1");
    // The parent is the main window, not the About box, which is already closed by then.
    EXPECT_EQ(seen->parent, &window);
}

TEST_F(AboutDialog, TheDemoEntryComesAndGoesWithTheHeightFittedEachTime) {
    auto d = make();
    d->prepare_for_show();
    // The height without the demo entry is measured rather than written down, so fonts and styles
    // may differ between machines.
    const int without = d->height();
    EXPECT_TRUE(A::demo_btn(*d)->isHidden());
    d->prepare_for_show({.demo_available = true});
    EXPECT_FALSE(A::demo_btn(*d)->isHidden());
    // The box grows by exactly the button's preferred height and 8 pixels of spacing: a hint of 30
    // would add 38.
    EXPECT_EQ(d->height(), without + A::demo_btn(*d)->sizeHint().height() + 8);
    EXPECT_EQ(d->width(), ABOUT_DIALOG_WIDTH);
    // Equal minimum and maximum mean a fixed size, which has to be set anew at each fitting.
    EXPECT_EQ(d->minimumSize(), d->maximumSize());
    d->prepare_for_show({.demo_available = false});
    // Hiding the entry must give back the spacing too, or the box would grow with each round.
    EXPECT_EQ(d->height(), without);

    // The demo entry sits at the top of the resources group.
    auto* group = A::demo_btn(*d)->parentWidget()->layout();
    EXPECT_EQ(group->itemAt(0)->widget(), A::demo_btn(*d));
}

TEST_F(AboutDialog, TryDemoClosesTheBoxThenAsksOnce) {
    auto d = make();
    d->prepare_for_show({.demo_available = true});
    d->show();
    int asked = 0;
    // Starts as true, so the check below passes only if the handler ran and found the box hidden.
    bool visible_when_asked = true;
    QObject::connect(d.get(), &AboutBox::try_demo_requested, [&] {
        ++asked;
        visible_when_asked = d->isVisible();
    });
    QTest::mouseClick(A::demo_btn(*d), Qt::LeftButton);
    EXPECT_EQ(asked, 1);
    EXPECT_FALSE(visible_when_asked);
}

TEST_F(AboutDialog, LinksOpenInTheBrowserAndLeaveTheBoxOpen) {
    auto d = make();
    d->prepare_for_show();
    d->show();
    const std::vector<std::pair<std::string, const char*>> links = {
        {"Tallmere Website", URL_WEBSITE},
        {"Join Tallmere Discord", URL_DISCORD},
        {"Tallmere YouTube Channel", URL_YOUTUBE},
        {"View Documentation", URL_DOCS},
    };
    for (const auto& [label, url] : links) {
        SCOPED_TRACE(label);
        QPushButton* button = nullptr;
        // Buttons are found by their visible label, so a changed label fails at the ASSERT below
        // instead of clicking something else.
        for (auto* b : d->findChildren<QPushButton*>())
            if (b->text().toStdString() == label) button = b;
        ASSERT_NE(button, nullptr);
        EXPECT_EQ(button->property("role").toString(), "neutral");
        QTest::mouseClick(button, Qt::LeftButton);
        ASSERT_FALSE(world.opened.empty());
        EXPECT_EQ(world.opened.back(), QUrl(url));
        EXPECT_TRUE(d->isVisible());
    }
    // One opening for each click: four links, four recorded addresses.
    EXPECT_EQ(world.opened.size(), links.size());
}

TEST_F(AboutDialog, BothShippedLogosLeadTheHeaderAndMissingOnesLeaveOnlyTheTextColumn) {
    // Counts the labels that hold a picture; text labels have a null pixmap and drop out.
    auto logos = [](const AboutBox& d) {
        int n = 0;
        for (auto* l : d.findChildren<QLabel*>())
            if (!l->pixmap().isNull()) ++n;
        return n;
    };
    {
        // The maker's logo, then the product's, each fitted into 48 x 48 from its 256 x 256 file.
        auto shipped = make();
        std::vector<QLabel*> shown;
        // Relies on findChildren returning siblings in the order they were added, so the first
        // picture found is the maker's.
        for (auto* l : shipped->findChildren<QLabel*>())
            if (!l->pixmap().isNull()) shown.push_back(l);
        ASSERT_EQ(shown.size(), 2u);
        for (QLabel* l : shown) EXPECT_EQ(l->pixmap().size(), QSize(ABOUT_LOGO_PX, ABOUT_LOGO_PX));
        const QImage maker = shown[0]->pixmap().toImage();
        const QImage product = shown[1]->pixmap().toImage();
        const QImage product_file(QString::fromStdString(get_resource_path(PRODUCT_LOGO_FILE).string()));
        ASSERT_EQ(product_file.size(), QSize(256, 256));
        // Scales the file the same way as the box is expected to and compares pixel by pixel, so
        // another scaling mode or size would fail.
        EXPECT_EQ(product, QPixmap::fromImage(product_file)
                               .scaled(ABOUT_LOGO_PX, ABOUT_LOGO_PX, Qt::KeepAspectRatio, Qt::SmoothTransformation)
                               .toImage());
        // Guards against one logo being loaded into both places.
        EXPECT_NE(maker, product);
    }
    test::TempDir empty;
    // Points the services at an empty directory. It must precede make(), because services() copies
    // the path at that moment.
    world.resources = empty.path();
    auto d = make();
    EXPECT_EQ(logos(*d), 0);
    d->prepare_for_show();
    EXPECT_EQ(d->windowTitle(), "About Tallmere Pelko");
}

TEST_F(AboutDialog, NothingTakesFocusSoEnterPressesCloseAndEscapeCloses) {
    auto d = make();
    d->prepare_for_show({.update_available = true, .latest_version = "2.0.1", .demo_available = true});
    // Covers push buttons and tool buttons alike. If one of them could take focus, Enter might
    // press it in place of the default button.
    for (auto* w : d->findChildren<QAbstractButton*>()) {
        EXPECT_EQ(w->focusPolicy(), Qt::NoFocus) << w->text().toStdString();
    }
    EXPECT_TRUE(A::close_btn(*d)->isDefault());
    EXPECT_EQ(A::close_btn(*d)->property("role").toString(), "accent");
    d->show();
    // Sent to the dialog itself, which passes Return on to its default button; that is Close, so
    // the result is Accepted.
    QTest::keyClick(d.get(), Qt::Key_Return);
    EXPECT_FALSE(d->isVisible());
    EXPECT_EQ(d->result(), QDialog::Accepted);
    d->show();
    // QDialog answers Escape with reject(), which tells this closing apart from the one by Enter.
    QTest::keyClick(d.get(), Qt::Key_Escape);
    EXPECT_FALSE(d->isVisible());
    EXPECT_EQ(d->result(), QDialog::Rejected);
    // Neither key may have set off a link or the update dialog on its way.
    EXPECT_TRUE(world.opened.empty());
    EXPECT_EQ(world.execs, 0);
}

TEST_F(AboutDialog, TheRollbackButtonMatchesCloseAndTakesPressesAnywhereOnItsFace) {
    auto d = make();
    d->prepare_for_show();
    d->show();
    QToolButton* b = A::rollback_btn(*d);
    EXPECT_EQ(b->height(), A::close_btn(*d)->height());
    EXPECT_EQ(b->popupMode(), QToolButton::InstantPopup);
    EXPECT_EQ(b->menu(), A::rollback_menu(*d));
    EXPECT_EQ(A::rollback_menu(*d)->parent(), d.get());
    // The label, separator and arrow lie on top of the button. childAt passes over widgets that
    // are transparent to the mouse, so a null result at the centre of each means the press lands
    // on the button and opens the menu.
    for (QWidget* part : {A::rb_label(*d), A::rb_sep(*d), A::rb_arrow(*d)}) {
        SCOPED_TRACE(part->objectName().toStdString());
        EXPECT_EQ(b->childAt(part->geometry().center()), nullptr);
    }
    EXPECT_TRUE(A::rollback_menu(*d)->actions().isEmpty());  // filled only when first opened
}

// ---- The rollback menu ----

class RollbackMenu : public AboutDialog {
protected:
    // Declared in the derived fixture, so it is destroyed before the window and the world it
    // refers to.
    std::unique_ptr<AboutBox> d;
    void SetUp() override {
        d = make();
        d->prepare_for_show();
    }
    QMenu& menu() { return *A::rollback_menu(*d); }
    // popup() returns at once, unlike exec(), so the test can go on while the menu is open.
    void open() { menu().popup(QPoint(0, 0)); }
    // An entry as the user meets it, plus the version it carries. Placeholders and the running
    // version are disabled and carry no data; the defaulted comparison lets whole lists be matched
    // in one check.
    struct Entry {
        std::string text;
        bool enabled;
        std::string data;
        bool operator==(const Entry&) const = default;
    };
    std::vector<Entry> entries() {
        std::vector<Entry> out;
        for (QAction* a : menu().actions())
            out.push_back({a->text().toStdString(), a->isEnabled(), a->data().toString().toStdString()});
        return out;
    }
    // Closes a popup that a test left open before the box and its menu are destroyed.
    void TearDown() override { menu().hide(); }
};

// Takes raw JSON values, so a list can also hold numbers, null and objects, as a malformed answer
// might.
VersionList list_of(std::initializer_list<Json> entries) { return VersionList(entries); }

TEST_F(RollbackMenu, AWarmCacheFillsTheMenuAsItOpensInTheListsOrder) {
    const struct Case {
        const char* name;
        VersionList versions;
        std::vector<Entry> shown;
    } cases[] = {
        {"unsorted, with the running version",
         list_of({"1.5.0", "1.7.0", "1.6.1", "1.2"}),
         {{"v1.5.0", true, "1.5.0"}, {"v1.7.0", true, "1.7.0"}, {"v1.6.1  (current)", false, ""}, {"v1.2", true, "1.2"}}},
        {"equal by the numbers is the running version",
         list_of({"1.6.1.0", "v1.6.0 Beta"}),
         {{"v1.6.1.0  (current)", false, ""}, {"vv1.6.0 Beta", true, "v1.6.0 Beta"}}},
        {"entries without a version or not plain are left out",
         list_of({3, nullptr, "word", "1.4.0", "1.3.0<b>", Json::object(), "1.3.0/../x"}),
         {{"v1.4.0", true, "1.4.0"}}},
        {"an empty list", VersionList{}, {{"No versions available", false, ""}}},
        {"nothing usable", list_of({"beta", 7}), {{"No versions available", false, ""}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        world.cached = c.versions;
        open();
        EXPECT_EQ(entries(), c.shown);
        // A cached list that is empty still counts as an answer, unlike no cache at all, so no row
        // may start a fetch.
        EXPECT_TRUE(world.pending_fetches.empty());
        // The menu has to close between rows, as it is filled when it opens.
        menu().hide();
    }
}

TEST_F(RollbackMenu, AColdCacheShowsThePlaceholderAndFillsInPlaceWhileOpen) {
    open();
    // With no cache the menu opens with one disabled line and asks for the list in the background.
    EXPECT_EQ(entries(), (std::vector<Entry>{{"Checking\u2026", false, ""}}));
    ASSERT_EQ(world.pending_fetches.size(), 1u);
    // Delivers the answer by hand while the menu is open; the placeholder must be replaced, not
    // joined by the versions.
    world.pending_fetches[0](list_of({"1.5.0", "1.4.0"}));
    EXPECT_EQ(entries(), (std::vector<Entry>{{"v1.5.0", true, "1.5.0"}, {"v1.4.0", true, "1.4.0"}}));

    // A failed fetch while open: the empty placeholder.
    menu().hide();
    // Delivering an answer does not fill world.cached, so this opening is cold again and queues a
    // second fetch.
    open();
    ASSERT_EQ(world.pending_fetches.size(), 2u);
    world.pending_fetches[1](VersionList{});
    EXPECT_EQ(entries(), (std::vector<Entry>{{"No versions available", false, ""}}));
}

TEST_F(RollbackMenu, AnAnswerAfterTheMenuClosedChangesNothing) {
    open();
    menu().hide();
    // The late answer reaches a closed menu, whose entries must stay as they were.
    world.pending_fetches.at(0)(list_of({"1.5.0"}));
    EXPECT_EQ(entries(), (std::vector<Entry>{{"Checking\u2026", false, ""}}));
    // The fetch filled the cache meanwhile: the next opening fills at once.
    world.cached = list_of({"1.5.0"});
    open();
    EXPECT_EQ(entries(), (std::vector<Entry>{{"v1.5.0", true, "1.5.0"}}));
    // Still the one fetch from the first opening: the warm cache made another needless.
    EXPECT_EQ(world.pending_fetches.size(), 1u);
}

TEST_F(RollbackMenu, TwoAnswersWhileOpenLeaveOneList) {
    open();
    menu().hide();
    open();
    // Each cold opening asks for itself, so the first request is still unanswered when the second
    // goes out.
    ASSERT_EQ(world.pending_fetches.size(), 2u);
    // The answer to the first opening arrives during the second and fills the menu. The next one
    // must clear those entries before adding its own, which leaves 1.4.0 alone.
    world.pending_fetches[0](list_of({"1.5.0"}));
    world.pending_fetches[1](list_of({"1.4.0"}));
    EXPECT_EQ(entries(), (std::vector<Entry>{{"v1.4.0", true, "1.4.0"}}));
}

TEST_F(RollbackMenu, ChoosingAVersionClosesTheBoxAndConfirmsThatVersion) {
    // Prepared again after SetUp, so that a latest version is known and can be told apart from the
    // one chosen.
    d->prepare_for_show({.update_available = true, .latest_version = "1.7.0"});
    d->show();
    world.cached = list_of({"1.7.0", "1.5.0"});
    open();
    watch_exec(*d);
    // Index 1 is 1.5.0, as the menu keeps the order of the list. trigger() acts as a choice by the
    // user without needing a mouse position.
    menu().actions().at(1)->trigger();
    ASSERT_TRUE(seen);
    EXPECT_FALSE(seen->about_visible);
    EXPECT_EQ(d->result(), QDialog::Accepted);
    EXPECT_EQ(seen->mode, VERSION_HISTORY_MODE);
    EXPECT_EQ(seen->title, "Rollback Version");
    EXPECT_EQ(seen->heading, "<b>Install v1.5.0?</b>");
    EXPECT_EQ(seen->target, "1.5.0");
    EXPECT_EQ(seen->current, VERSION);
    // The latest version travels along unchanged: 1.7.0 here, while the target is the older 1.5.0.
    EXPECT_EQ(seen->latest, "1.7.0");
    EXPECT_EQ(seen->parent, &window);
}

}  // namespace
}  // namespace pelko
