// The pinned metric pills: the stored list and its damaged entries, the pinned set, the bulk
// update that writes only what changed, the section separators, the reorder and its stored
// order, and the fit that shows the pins box only where one whole pill fits.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include <QApplication>
#include <QLabel>

#include "gui/window/top_control_bar.h"
#include "gui/window/top_control_bar_probe.h"
#include "gui/window/window_test_support.h"

namespace pelko::test {
namespace {

using Bar = pelko::TopControlBar;
using Probe = detail::TopControlBarProbe;

// Each test builds a bar over its own settings store, drives it through public calls or the probe,
// and then compares the row, the pills and the stored list. The bar reads the stored list while it
// is constructed, so make has to put the list first, and the helpers that look at the bar only
// work after make has run. sandbox is declared before bar, so the bar is destroyed while the store
// still exists.
class PinnedPills : public ::testing::Test {
protected:
    WindowSandbox sandbox;
    std::unique_ptr<Bar> bar;

    // A null argument writes nothing, so a second call in the same test sees whatever the store
    // already holds. Assigning the new bar destroys the previous one, which leaves references from
    // an earlier call dangling.
    Bar& make(Json stored = nullptr) {
        if (!stored.is_null()) sandbox.store->UI_SETTINGS.put("pinned_metrics", std::move(stored));
        bar = std::make_unique<Bar>();
        return *bar;
    }
    // A missing key reads as null, which is how the tests tell that nothing has been written.
    Json stored() const { return sandbox.store->UI_SETTINGS.get("pinned_metrics"); }
    // The row as letters: P for a pill, S for a separator, _ for the stretch.
    std::string row_shape() const {
        std::string shape;
        QHBoxLayout* row = Probe::pill_row(*bar);
        for (int i = 0; i < row->count(); ++i) {
            QWidget* w = row->itemAt(i)->widget();
            // The stretch item has no widget, and qobject_cast of a null pointer gives null, so it
            // falls through to the underscore. Two pills in section A followed by one in B read as
            // "PPSP_".
            shape += qobject_cast<detail::DraggablePill*>(w) ? 'P' : qobject_cast<detail::PillSeparator*>(w) ? 'S' : '_';
        }
        return shape;
    }
    // Each row's key is used twice, as the map key and inside the record. A key listed twice would
    // keep its last row.
    static PinnedMetricsData payload(std::initializer_list<std::tuple<std::string, std::string, std::string, std::string>> rows) {
        PinnedMetricsData data;
        for (const auto& [key, text, color, section] : rows) data[key] = {key, text, color, section};
        return data;
    }
    // The pill is dereferenced without a check, so the key must be pinned.
    std::string value_text(const std::string& key) const { return Probe::pill(*bar, key)->value->text().toStdString(); }
};

TEST_F(PinnedPills, StoredListSkipsDamagedEntriesAndKeepsTheFirstOfARepeatedKey) {
    // Of the eight entries only two survive. An entry needs three strings, so the pair, the plain
    // string, the numbers, the object and the null section all drop out, and the second "gex"
    // loses to the first. An empty section is still a string, so "flip" stays.
    Bar& b = make(Json::parse(R"([["gex", "Net GEX", "Exposure"], ["two", "Only"], "plain", ["gex", "Again", "Other"],
                                  [1, 2, 3], ["flip", "Gamma Flip", ""], {"key": "x"}, ["vix", "VIX", null]])"));
    EXPECT_EQ(Probe::pill_order(b), (std::vector<std::string>{"gex", "flip"}));
    const auto gex = Probe::pill(b, "gex");
    ASSERT_TRUE(gex);
    EXPECT_EQ(gex->label, "Net GEX");
    EXPECT_EQ(gex->section, "Exposure");
    EXPECT_EQ(gex->name->text(), "Net GEX");
    // The dashes are the placeholder until the first update brings a value; no colour has been
    // written yet either.
    EXPECT_EQ(gex->value->text(), "--");
    EXPECT_FALSE(gex->last_color_hex);
    EXPECT_EQ(gex->container->property("role").toString(), "pinned-pill");
    EXPECT_EQ(gex->container->width(), Bar::PINNED_PILL_WIDTH);
    EXPECT_EQ(gex->container->layout()->contentsMargins(), QMargins(6, 3, 6, 3));
    EXPECT_EQ(gex->name->property("role").toString(), "pinned-pill-name");
    EXPECT_EQ(gex->value->property("role").toString(), "pinned-pill-value");
    EXPECT_EQ(gex->container->cursor().shape(), Qt::OpenHandCursor);
    // No separator stands here although the sections differ, because the section of "flip" is
    // empty.
    EXPECT_EQ(row_shape(), "PP_");
    EXPECT_TRUE(Probe::pins_group(b)->isHidden());  // the fit runs at the first resize
}

TEST_F(PinnedPills, AStoredValueThatIsNoListGivesNoPills) {
    // The empty array is a proper list and must end up the same as the wrong types. Each pass
    // overwrites the stored value before it builds a new bar.
    for (const Json& v : {Json("oops"), Json::object(), Json::array(), Json(42)}) {
        Bar& b = make(v);
        EXPECT_EQ(Probe::pinned_count(b), 0u) << v.dump();
        EXPECT_EQ(row_shape(), "_");
    }
}

TEST_F(PinnedPills, ConfigurationTextIsShownAsText) {
    Bar& b = make(Json::parse(R"([["k", "<b>Net</b> &amp; <img src=x>", "S"]])"));
    const auto pill = Probe::pill(b, "k");
    // The format has to be checked as well as the text: QLabel::text() returns the raw string even
    // when the label would render it as rich text.
    EXPECT_EQ(pill->name->textFormat(), Qt::PlainText);
    EXPECT_EQ(pill->value->textFormat(), Qt::PlainText);
    EXPECT_EQ(pill->name->text(), "<b>Net</b> &amp; <img src=x>");
    b.update_all_pinned_metrics(payload({{"k", "<i>1.2</i>", "#00ff00", ""}}));
    // pill was fetched before the update, so these checks also show that the update wrote into the
    // existing label.
    EXPECT_EQ(pill->value->textFormat(), Qt::PlainText);
    EXPECT_EQ(pill->value->text(), "<i>1.2</i>");
}

TEST_F(PinnedPills, AddingTwiceAndRemoving) {
    Bar& b = make();
    EXPECT_TRUE(b.add_pinned_metric("gex", "Net GEX", "Exposure"));
    // The refused call must not touch the pill that is already there, so its label and section are
    // compared below.
    EXPECT_FALSE(b.add_pinned_metric("gex", "Other", "Other"));
    EXPECT_EQ(Probe::pinned_count(b), 1u);
    EXPECT_EQ(Probe::pill(b, "gex")->label, "Net GEX");
    EXPECT_EQ(Probe::pill(b, "gex")->section, "Exposure");
    b.remove_pinned_metric("nobody");
    EXPECT_EQ(Probe::pinned_count(b), 1u);
    // A QPointer becomes null when its object is destroyed, so it can be tested after the pill has
    // left the bar.
    QPointer<detail::DraggablePill> card = Probe::pill(b, "gex")->container;
    b.remove_pinned_metric("gex");
    EXPECT_EQ(Probe::pinned_count(b), 0u);
    EXPECT_EQ(row_shape(), "_");
    // No event loop runs in this test, so a deferred delete would stay pending. Sending these
    // events by hand carries it out before the pointer is checked.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(card.isNull());
    // Adding and removing never writes the configuration.
    EXPECT_TRUE(stored().is_null());
}

TEST_F(PinnedPills, SeparatorsStandOnlyBetweenTwoDifferentNonEmptySections) {
    struct Case {
        std::vector<std::string> sections;
        const char* shape;
    };
    // Only direct neighbours are compared. In A, "", B the empty section takes part in both
    // comparisons, so the row has no separator at all, while A, B, A changes twice and gets two.
    const std::vector<Case> cases = {
        {{"A", "A", "B"}, "PPSP_"}, {{"A", "", "B"}, "PPP_"}, {{"A", "B", "A"}, "PSPSP_"},
        {{"A"}, "P_"},              {{"", "B", "B", "C"}, "PPPSP_"},
    };
    for (const auto& c : cases) {
        // Adding pins stores nothing, so every case starts from an empty bar.
        Bar& b = make();
        for (std::size_t i = 0; i < c.sections.size(); ++i)
            b.add_pinned_metric("k" + std::to_string(i), "K", c.sections[i]);
        EXPECT_EQ(row_shape(), c.shape);
        for (detail::PillSeparator* sep : Probe::separators(b)) {
            EXPECT_EQ(sep->dot_color(), QColor(QString::fromStdString(get_theme_color("accent"))));
            EXPECT_EQ(sep->width(), 12);
        }
    }
}

TEST_F(PinnedPills, BulkUpdateWritesOnlyWhatChanged) {
    Bar& b = make();
    b.add_pinned_metric("gex", "Net GEX", "Exposure");
    b.add_pinned_metric("flip", "Gamma Flip", "Exposure");
    // One section is empty and the other equals the pinned one, so this payload changes texts and
    // colours but leaves the separators alone.
    const auto data = payload({{"gex", "1.2B", "#00ff00", ""}, {"flip", "6010", "#ff0000", "Exposure"}});
    b.update_all_pinned_metrics(data);
    EXPECT_EQ(value_text("gex"), "1.2B");
    EXPECT_EQ(Probe::pill(b, "gex")->last_color_hex, "#00ff00");
    EXPECT_NE(Probe::pill(b, "gex")->value->styleSheet().indexOf("color: #00ff00;"), -1);
    // Two pills give one text write and one style write each. The total of 2 also shows that
    // building the pills is not counted.
    const auto texts = Probe::text_writes(b);
    const auto styles = Probe::style_writes(b);
    EXPECT_EQ(texts, 2u);
    EXPECT_EQ(styles, 2u);

    b.update_all_pinned_metrics(data);
    EXPECT_EQ(Probe::text_writes(b), texts);
    EXPECT_EQ(Probe::style_writes(b), styles);

    // The theme pass forgets the cached colours: the next update writes the sheets once more.
    get_theme_manager().apply_theme("light");
    EXPECT_FALSE(Probe::pill(b, "gex")->last_color_hex);
    b.update_all_pinned_metrics(data);
    // Both sheets are written again although the colours are the same, because the cached colour
    // decides whether to write. The texts are compared separately, so their count stands still.
    EXPECT_EQ(Probe::style_writes(b), styles + 2);
    EXPECT_EQ(Probe::text_writes(b), texts);

    // A key missing from the payload keeps its text and colour.
    b.update_all_pinned_metrics(payload({{"flip", "6011", "#ff0000", ""}}));
    EXPECT_EQ(value_text("gex"), "1.2B");
    EXPECT_EQ(value_text("flip"), "6011");
    EXPECT_EQ(Probe::pill(b, "gex")->last_color_hex, "#00ff00");
}

TEST_F(PinnedPills, ColourTextsCannotAddStyleRules) {
    Bar& b = make();
    b.add_pinned_metric("gex", "Net GEX");
    // The colour text carries a semicolon and a second declaration. Pasted in whole, it would give
    // the label a background rule of its own.
    b.update_all_pinned_metrics(payload({{"gex", "1", "red; background: url(x)", ""}}));
    const QString sheet = Probe::pill(b, "gex")->value->styleSheet();
    EXPECT_EQ(sheet.indexOf("url("), -1) << sheet.toStdString();
    EXPECT_EQ(sheet.count('{'), 1);
}

TEST_F(PinnedPills, ASectionChangeMovesTheSeparatorsAtOnce) {
    Bar& b = make();
    b.add_pinned_metric("a", "A", "S1");
    b.add_pinned_metric("b", "B", "S1");
    b.add_pinned_metric("c", "C", "S1");
    EXPECT_EQ(row_shape(), "PPP_");
    b.update_all_pinned_metrics(payload({{"b", "1", "#ffffff", ""}}));
    EXPECT_EQ(row_shape(), "PPP_");  // an empty section leaves it as it was
    EXPECT_EQ(Probe::pill(b, "b")->section, "S1");
    // A separator appears between b (S1) and c (S2) during the same call, with no reload or
    // re-adding.
    b.update_all_pinned_metrics(payload({{"c", "1", "#ffffff", "S2"}}));
    EXPECT_EQ(row_shape(), "PPSP_");
    EXPECT_EQ(Probe::pill(b, "c")->section, "S2");
}

TEST_F(PinnedPills, AnUnpinnedKeyInTheUpdateBuildsNothingAndRunsNoPass) {
    Bar& b = make();
    b.add_pinned_metric("a", "A", "S1");
    b.add_pinned_metric("b", "B", "S2");
    b.resize(200, 48);
    // The bar is never shown in this test, so the fit is run by hand to hide the box at a width
    // too small for it.
    Probe::fit_pins(b);
    ASSERT_TRUE(Probe::pins_group(b)->isHidden());
    const std::vector<detail::PillSeparator*> before = Probe::separators(b);
    ASSERT_EQ(before.size(), 1u);
    b.resize(4000, 48);  // a fit would show the box now
    // The sidebar sends a one-entry map even for a pin the bar refused.
    b.update_all_pinned_metrics(payload({{"refused", "7", "#123456", "S3"}}));
    EXPECT_EQ(Probe::pinned_count(b), 2u);
    EXPECT_FALSE(Probe::pill(b, "refused"));
    // The vectors hold pointers, so this catches separators that were thrown away and rebuilt even
    // where the row's shape stays the same.
    EXPECT_EQ(Probe::separators(b), before);
    EXPECT_TRUE(Probe::pins_group(b)->isHidden());
    EXPECT_EQ(row_shape(), "PSP_");
}

TEST_F(PinnedPills, ReorderMovesThePillAndStoresTheVisualOrder) {
    Bar& b = make();
    b.add_pinned_metric("a", "A", "S1");
    b.add_pinned_metric("b", "B", "S1");
    b.add_pinned_metric("c", "C", "S2");
    EXPECT_EQ(row_shape(), "PPSP_");

    // Onto its own position, unknown keys: nothing moves, nothing is written.
    Probe::reorder(b, "a", 0);
    Probe::reorder(b, "nobody", 2);
    EXPECT_TRUE(stored().is_null());

    // The leftmost pill past the right end becomes the rightmost.
    Probe::reorder(b, "a", 4);
    // The target 4 is larger than the number of pills and still means the end of the row.
    EXPECT_EQ(Probe::pill_order(b), (std::vector<std::string>{"b", "c", "a"}));
    EXPECT_EQ(row_shape(), "PSPSP_");
    EXPECT_EQ(stored(), Json::parse(R"([["b", "B", "S1"], ["c", "C", "S2"], ["a", "A", "S1"]])"));
    EXPECT_TRUE(sandbox.store->save_dirty());

    // Between its own centre and the next one's: the order stays, the list is written again,
    // with the latest section.
    b.update_all_pinned_metrics(payload({{"b", "1", "#ffffff", "S3"}}));
    // With the old list erased, whatever the store holds below was written by the next reorder.
    sandbox.store->UI_SETTINGS.erase("pinned_metrics");
    // A rightward target counts the moving pill itself: b stands at 0, so target 1 is the gap just
    // behind it and leaves it first. Unlike target 0, this still writes the list.
    Probe::reorder(b, "b", 1);
    EXPECT_EQ(Probe::pill_order(b), (std::vector<std::string>{"b", "c", "a"}));
    EXPECT_EQ(stored(), Json::parse(R"([["b", "B", "S3"], ["c", "C", "S2"], ["a", "A", "S1"]])"));

    // Leftwards: the target position is taken as it stands.
    Probe::reorder(b, "a", 0);
    EXPECT_EQ(Probe::pill_order(b), (std::vector<std::string>{"a", "b", "c"}));
}

TEST_F(PinnedPills, ReloadRebuildsFromTheConfiguration) {
    Bar& b = make(Json::parse(R"([["a", "A", "S1"]])"));
    b.update_all_pinned_metrics(payload({{"a", "5", "#ffffff", ""}}));
    sandbox.store->UI_SETTINGS.put("pinned_metrics", Json::parse(R"([["b", "B", "S1"], ["a", "A2", "S2"]])"));
    b.reload_pinned_from_config();
    EXPECT_EQ(Probe::pill_order(b), (std::vector<std::string>{"b", "a"}));
    // The value 5 from before is gone: a reload builds new pills and does not carry texts over,
    // even for a key that stays pinned.
    EXPECT_EQ(value_text("a"), "--");
    EXPECT_EQ(Probe::pill(b, "a")->label, "A2");
    EXPECT_EQ(row_shape(), "PSP_");
}

TEST_F(PinnedPills, TheBoxShowsExactlyWhereOneWholePillFits) {
    Bar& b = make();
    b.show();
    QApplication::processEvents();
    QFrame* box = Probe::pins_group(b);
    // Measured while the box is hidden, this is the width the rest of the bar needs; the later
    // checks compare against it.
    const int min_w = b.minimumSizeHint().width();

    // Nothing pinned: hidden at any width.
    b.resize(min_w + 2000, b.height());
    Probe::fit_pins(b);
    EXPECT_TRUE(box->isHidden());

    b.add_pinned_metric("a", "A");
    // One whole pill needs the box's own minimum, the fixed pill width and 4 px more. At exactly
    // this width the box shows; one pixel less hides it.
    const int need = box->minimumSizeHint().width() + Bar::PINNED_PILL_WIDTH + 4;
    b.resize(min_w + need, b.height());
    QApplication::processEvents();
    EXPECT_FALSE(box->isHidden());
    EXPECT_EQ(b.minimumSizeHint().width(), min_w);  // the box never counts
    b.resize(min_w + need - 1, b.height());
    QApplication::processEvents();
    EXPECT_TRUE(box->isHidden());
    EXPECT_EQ(b.minimumSizeHint().width(), min_w);

    // A layout request schedules one fit through the 0 ms timer.
    b.resize(min_w + need, b.height());
    // Hiding the box by hand at a width where it fits creates a state that only another fit can
    // correct.
    box->hide();
    QCoreApplication::postEvent(&b, new QEvent(QEvent::LayoutRequest));
    // This delivers the layout request alone, so the timer can be seen running before
    // processEvents lets it fire.
    QApplication::sendPostedEvents(&b, QEvent::LayoutRequest);
    EXPECT_TRUE(Probe::fit_timer(b)->isActive());
    EXPECT_EQ(Probe::fit_timer(b)->interval(), 0);
    QApplication::processEvents();
    EXPECT_FALSE(box->isHidden());

    // Removing the last pill hides the box.
    b.remove_pinned_metric("a");
    // No events are processed after the removal, so the box must be hidden within the call itself.
    EXPECT_TRUE(box->isHidden());
    b.hide();
}

}  // namespace
}  // namespace pelko::test
