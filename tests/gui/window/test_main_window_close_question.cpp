// The window's close with rows recorded and not written yet: a user's close waits half a second
// and asks, the window going on under the question; a close the program makes asks nothing.
// The store's answers come from the window's seam, so the rows "wait" as long as the test says.

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <QAbstractButton>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QEvent>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

#include "controllers/session_probe.h"
#include "close_question_steps.h"
#include "gui/window/close_question.h"
#include "support/pump_until.h"

namespace pelko::test {
namespace {

const char* const FILE_NAME = "SPX_Pelko_GEXBOT_09012026.db";

class MainWindowCloseQuestion : public CloseQuestionSteps {
protected:
    UnwrittenRows unwritten;
    int give_ups = 0;
    // What the last give-up took.
    std::optional<GiveUp> given_up;

    MainWindow& build_with_rows(std::size_t rows) {
        MainWindow& w = build();
        unwritten = UnwrittenRows{rows, rows ? FILE_NAME : "", /*for_a_lock=*/rows > 0};
        WindowStoreCalls& calls = P::store_calls(w);
        calls.unwritten_rows = [this] { return unwritten; };
        calls.give_up_unwritten_rows = [this](GiveUp which) {
            ++give_ups;
            given_up = which;
            return std::exchange(unwritten, UnwrittenRows{}).rows;
        };
        return w;
    }
    int boxes() { return static_cast<int>(window->findChildren<QMessageBox*>().size()); }
    // The window goes on: its timers run and nothing of the shut-down has begun.
    void expect_running(const char* when) {
        SCOPED_TRACE(when);
        EXPECT_FALSE(shut_down()) << logs.dump();
        EXPECT_TRUE(P::prewarm_timer(*window).isActive());
        EXPECT_TRUE(P::update_check_timer(*window).isActive());
    }

    // A session manager's end of the desktop session, and what the window told it.
    struct FakeSessionEnd {
        bool interaction = true;
        int asked_permission = 0;
        int releases = 0;
        int cancels = 0;
        SessionEnd calls() {
            return SessionEnd{[this] {
                                  ++asked_permission;
                                  return interaction;
                              },
                              [this] { ++releases; }, [this] { ++cancels; }};
        }
    };
    // What the question put up at the session's end showed before `answer` was pressed; none
    // when nothing was asked.
    struct SessionQuestion {
        std::optional<std::string> words;
        bool modal = false;
    };
    // The session's end settled by the window; its question, if any, answered with `answer`
    // from inside its wait, as the user would.
    SessionQuestion settle(FakeSessionEnd& session, const char* answer) {
        SessionQuestion asked;
        QTimer::singleShot(0, window.get(), [this, &asked, answer] {
            if (!box()) return;
            asked.words = box()->text().toStdString();
            asked.modal = box()->isModal() && box()->isVisible();
            // A box without that button is answered all the same, or its wait would never end.
            if (QAbstractButton* b = button(answer)) {
                b->click();
            } else {
                ADD_FAILURE() << "no button " << answer;
                box()->reject();
            }
        });
        P::close_question(*window).settle_session_end(session.calls());
        return asked;
    }
};

// The lock is named only where one keeps the rows out; rows in a slow try are only being written.
TEST_F(MainWindowCloseQuestion, TheWordsNameTheRowsTheFileAndALockOnlyWhereOneKeepsThemOut) {
    const struct Case {
        UnwrittenRows rows;
        const char* words;
    } cases[] = {
        {{12, FILE_NAME, true},
         "12 recorded rows wait for another program that holds SPX_Pelko_GEXBOT_09012026.db. Quitting now loses them."},
        {{1, FILE_NAME, true},
         "1 recorded row waits for another program that holds SPX_Pelko_GEXBOT_09012026.db. Quitting now loses it."},
        {{12, FILE_NAME, false},
         "12 recorded rows are still being written to SPX_Pelko_GEXBOT_09012026.db. Quitting now loses them."},
        {{1, FILE_NAME, false},
         "1 recorded row is still being written to SPX_Pelko_GEXBOT_09012026.db. Quitting now loses it."},
    };
    for (const Case& c : cases) EXPECT_EQ(unwritten_rows_question(c.rows), c.words);
}

TEST_F(MainWindowCloseQuestion, NothingUnwrittenTheCloseGoesOnAtOnceWithoutAsking) {
    MainWindow& w = build_with_rows(0);
    EXPECT_TRUE(user_close()) << "nothing to wait for";
    EXPECT_TRUE(shut_down()) << logs.dump();
    EXPECT_EQ(scheduled_count(CLOSE_QUESTION_DELAY_MS), 0) << "no half second";
    EXPECT_EQ(box(), nullptr);
    EXPECT_EQ(boxes(), 0);
    EXPECT_FALSE(P::prewarm_timer(w).isActive());
    EXPECT_EQ(give_ups, 0);
}

// The desktop session's manager asks for the program's data, for a logout or for a save that
// ends nothing: no row is given up there. With the user to ask the question is asked, in words
// true for either ("Keep running" calls the session's end off); with nobody to ask nothing is
// done. The close a logout then makes (the application's quit) asks nothing, as a close signal's,
// and gives up nothing more of its own; a save's followed by no quit leaves the user's next close
// the user's: held, then asked.
TEST_F(MainWindowCloseQuestion, TheSessionsRequestGivesUpNoRowAndALogoutsCloseAsksNothing) {
    const struct Case {
        const char* what;
        std::size_t rows;
        bool interaction;
        // The button pressed at the question.
        const char* answer;
        bool asked;
        int releases;
        int cancels;
        // The session's end goes on to the application's quit (a logout), or ends nothing (a
        // save, or a logout called off).
        bool quits;
        // What the log says of the request.
        const char* told;
    } cases[] = {
        {"nothing unwritten, a logout", 0, true, "Continue", false, 0, 0, true,
         "[MAIN] The desktop session asks for the program's data: every recorded row is written"},
        {"rows, nobody to ask, a logout", 12, false, "Continue", false, 0, 0, true,
         "[MAIN] The desktop session asks for the program's data without asking: 12 recorded rows not written "
         "yet, none given up"},
        {"rows, nobody to ask, a save", 12, false, "Continue", false, 0, 0, false,
         "[MAIN] The desktop session asks for the program's data without asking: 12 recorded rows not written "
         "yet, none given up"},
        {"rows, the user asked, Continue, a logout", 12, true, "Continue", true, 1, 0, true,
         "[MAIN] The desktop session goes on: 12 recorded rows not written yet"},
        {"rows, the user asked, Continue, a save", 12, true, "Continue", true, 1, 0, false,
         "[MAIN] The desktop session goes on: 12 recorded rows not written yet"},
        {"rows, the user asked, Keep running", 12, true, "Keep running", true, 0, 1, false,
         "[MAIN] Keep running: the desktop session's end is called off, recording goes on"},
    };
    // The application's quit reaches the window's watch first; the test then closes the window
    // as the application would, without ending the test's own event loop.
    struct QuitEater final : QObject {
        bool eventFilter(QObject* watched, QEvent* event) override {
            return watched == qApp && event->type() == QEvent::Quit;
        }
    } eater;
    qApp->installEventFilter(&eater);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        logs.clear();
        scheduled.clear();
        give_ups = 0;
        given_up.reset();
        MainWindow& w = build_with_rows(c.rows);
        w.show();
        FakeSessionEnd session;
        session.interaction = c.interaction;
        const SessionQuestion asked = settle(session, c.answer);
        EXPECT_EQ(asked.words.has_value(), c.asked) << logs.dump();
        if (c.asked) {
            EXPECT_EQ(asked.words, "12 recorded rows wait for another program that holds SPX_Pelko_GEXBOT_09012026.db. "
                                   "If the desktop session ends now, they are lost.");
            EXPECT_TRUE(asked.modal) << "answered before the session manager hears back";
        }
        EXPECT_EQ(session.asked_permission, c.rows > 0 ? 1 : 0) << "asked only with something to ask";
        EXPECT_EQ(session.releases, c.releases);
        EXPECT_EQ(session.cancels, c.cancels);
        EXPECT_TRUE(logs.contains(c.told)) << logs.dump();
        EXPECT_EQ(give_ups, 0) << "the request gives up no row";
        EXPECT_EQ(lines_at("WARNING", "given up"), 0) << logs.dump();
        EXPECT_EQ(box(), nullptr);
        expect_running("settled");
        // The look again the question left behind finds it gone.
        EXPECT_EQ(run_scheduled(CLOSE_QUESTION_DELAY_MS), c.asked ? 1 : 0);
        expect_running("after the question's look");
        test::pump_qt_events();
        EXPECT_EQ(program_close_mark(w), ProgramClose::None) << "no close is marked before the quit";

        if (c.quits) {
            // The logout's end: the application quits and closes its windows.
            QEvent quit(QEvent::Quit);
            QCoreApplication::sendEvent(qApp, &quit);
            EXPECT_EQ(program_close_mark(w), ProgramClose::Plain);
            EXPECT_TRUE(w.close()) << "asks nothing: " << logs.dump();
            EXPECT_TRUE(shut_down()) << logs.dump();
            EXPECT_EQ(scheduled_count(CLOSE_QUESTION_DELAY_MS), 0) << "no half second";
            EXPECT_EQ(box(), nullptr);
            EXPECT_EQ(give_ups, 0) << "what the close cannot write within its bound is the store's to tell";
        } else {
            // Nothing ended: the user's next close is the user's, held, then asked.
            EXPECT_FALSE(user_close());
            half_second();
            ASSERT_NE(box(), nullptr) << logs.dump();
            EXPECT_EQ(box()->text().toStdString(), unwritten_rows_question({12, FILE_NAME, true}));
            EXPECT_FALSE(shut_down());
            EXPECT_EQ(give_ups, 0);
        }
        window.reset();
    }
    qApp->removeEventFilter(&eater);
}

// A quit with no request of the session manager before it (the program's own) marks no close.
TEST_F(MainWindowCloseQuestion, AQuitWithoutTheSessionsRequestMarksNoClose) {
    struct QuitEater final : QObject {
        bool eventFilter(QObject* watched, QEvent* event) override {
            return watched == qApp && event->type() == QEvent::Quit;
        }
    } eater;
    qApp->installEventFilter(&eater);
    MainWindow& w = build_with_rows(12);
    w.show();
    QEvent quit(QEvent::Quit);
    QCoreApplication::sendEvent(qApp, &quit);
    EXPECT_EQ(program_close_mark(w), ProgramClose::None);
    qApp->removeEventFilter(&eater);
}

// What stands when the session's end comes: a user's close asked gives way to the session's question, and
// rows that land while the session's end asks end its question as they end the user's.
TEST_F(MainWindowCloseQuestion, TheSessionsEndAnswersAUsersCloseAskedAndEndsWhenTheRowsLand) {
    {
        SCOPED_TRACE("a user's close asked");
        build_with_rows(12);
        EXPECT_FALSE(user_close());
        half_second();
        QPointer<QMessageBox> users = box();
        ASSERT_NE(users, nullptr);
        FakeSessionEnd session;
        const SessionQuestion asked = settle(session, "Continue");
        ASSERT_TRUE(asked.words.has_value());
        test::pump_qt_events();
        EXPECT_EQ(users, nullptr) << "one question at a time";
        EXPECT_EQ(session.releases, 1);
        EXPECT_EQ(give_ups, 0) << "nothing given up before a close";
        expect_running("answered");
        window.reset();
    }
    {
        SCOPED_TRACE("the rows land while asked");
        logs.clear();
        scheduled.clear();
        give_ups = 0;
        MainWindow& w = build_with_rows(3);
        FakeSessionEnd session;
        bool asked = false;
        QTimer::singleShot(0, &w, [&] {
            asked = box() != nullptr;
            unwritten = UnwrittenRows{};
            P::live_status(w, std::nullopt, std::nullopt);
        });
        P::close_question(w).settle_session_end(session.calls());
        EXPECT_TRUE(asked) << logs.dump();
        EXPECT_EQ(box(), nullptr);
        EXPECT_EQ(session.releases, 1) << "the session's end goes on";
        EXPECT_EQ(session.cancels, 0);
        EXPECT_EQ(give_ups, 0) << "nothing given up: the rows are written";
        expect_running("written");
        test::pump_qt_events();
        EXPECT_TRUE(user_close()) << logs.dump();
        EXPECT_TRUE(shut_down()) << logs.dump();
        window.reset();
    }
    {
        SCOPED_TRACE("a close signal while asked");
        logs.clear();
        scheduled.clear();
        give_ups = 0;
        MainWindow& w = build_with_rows(3);
        FakeSessionEnd session;
        bool asked = false;
        QTimer::singleShot(0, &w, [&] {
            asked = box() != nullptr;
            mark_program_close(w);
            w.close();
        });
        P::close_question(w).settle_session_end(session.calls());
        EXPECT_TRUE(asked) << logs.dump();
        EXPECT_TRUE(shut_down()) << logs.dump();
        EXPECT_EQ(box(), nullptr);
        EXPECT_EQ(session.releases, 1) << "the session's end goes on with the program's close";
        EXPECT_EQ(session.cancels, 0);
        EXPECT_EQ(give_ups, 0) << "the program's close writes within its bound";
    }
}

TEST_F(MainWindowCloseQuestion, RowsUnwrittenAreAskedForAndKeepRunningRefusesTheClose) {
    MainWindow& w = build_with_rows(12);
    EXPECT_FALSE(user_close());
    EXPECT_EQ(box(), nullptr) << "nothing asked within the half second";
    half_second();
    ASSERT_NE(box(), nullptr);
    EXPECT_TRUE(box()->isVisible());
    EXPECT_EQ(box()->windowModality(), Qt::WindowModal) << "no nested loop: the frames go on under it";
    EXPECT_EQ(box()->text().toStdString(), unwritten_rows_question({12, FILE_NAME, true}));
    ASSERT_NE(box()->defaultButton(), nullptr);
    EXPECT_EQ(box()->defaultButton()->text(), QStringLiteral("Keep running"));
    expect_running("while asked");

    // A second close while the question stands does nothing more.
    EXPECT_FALSE(user_close());
    EXPECT_EQ(boxes(), 1);
    EXPECT_EQ(scheduled_count(CLOSE_QUESTION_DELAY_MS), 1) << "only the question's own look again";

    click("Keep running");
    EXPECT_EQ(box(), nullptr);
    EXPECT_EQ(give_ups, 0);
    expect_running("after Keep running");
    EXPECT_TRUE(logs.contains("[MAIN] Close refused: recording goes on")) << logs.dump();
    // The question's look finds no question any more.
    run_scheduled(CLOSE_QUESTION_DELAY_MS);
    expect_running("after the question's look");

    // The next close asks again.
    EXPECT_FALSE(user_close());
    half_second();
    EXPECT_NE(box(), nullptr);
    (void)w;
}

TEST_F(MainWindowCloseQuestion, QuitAnywayGivesTheRowsUpAndTheCloseGoesOn) {
    MainWindow& w = build_with_rows(1);
    EXPECT_FALSE(user_close());
    half_second();
    ASSERT_NE(box(), nullptr);
    EXPECT_EQ(box()->text().toStdString(), unwritten_rows_question({1, FILE_NAME, true}));
    logs.clear();
    click("Quit anyway");
    EXPECT_EQ(give_ups, 1);
    EXPECT_EQ(given_up, GiveUp::All);
    // The user's choice, told once as a warning with what it cost.
    EXPECT_EQ(lines_at("WARNING", "given up"), 1) << logs.dump();
    EXPECT_TRUE(logs.contains("[MAIN] Quit anyway: 1 recorded row not written yet given up", "WARNING")) << logs.dump();
    EXPECT_EQ(lines_at("ERROR", "given up"), 0) << logs.dump();
    EXPECT_TRUE(shut_down()) << logs.dump();
    EXPECT_TRUE(logs.contains("[MAIN] Cleanup complete")) << logs.dump();
    EXPECT_FALSE(P::prewarm_timer(w).isActive());
    EXPECT_EQ(box(), nullptr);
}

TEST_F(MainWindowCloseQuestion, RowsThatLandWhileAskedEndTheQuestionAndTheCloseGoesOn) {
    // Told by the live line's refresh at a frame, or by the question's own look.
    for (const bool at_frame : {true, false}) {
        SCOPED_TRACE(at_frame ? "a live frame" : "the question's look");
        logs.clear();
        scheduled.clear();
        give_ups = 0;
        MainWindow& w = build_with_rows(3);
        EXPECT_FALSE(user_close());
        half_second();
        ASSERT_NE(box(), nullptr);
        // Still waiting at a frame: the count follows.
        unwritten.rows = 2;
        P::live_status(w, std::nullopt, std::nullopt);
        ASSERT_NE(box(), nullptr);
        EXPECT_EQ(box()->text().toStdString(), unwritten_rows_question({2, FILE_NAME, true}));
        expect_running("two rows still wait");

        unwritten = UnwrittenRows{};
        if (at_frame) {
            P::live_status(w, std::nullopt, std::nullopt);
        } else {
            EXPECT_EQ(run_scheduled(CLOSE_QUESTION_DELAY_MS), 1);
        }
        EXPECT_EQ(box(), nullptr);
        EXPECT_FALSE(shut_down()) << "not from inside the frame's handling";
        EXPECT_FALSE(user_close()) << "a close meanwhile does nothing more";
        EXPECT_EQ(run_scheduled(0), 1);
        EXPECT_TRUE(shut_down()) << logs.dump();
        EXPECT_EQ(give_ups, 0) << "nothing given up: the rows are written";
        window.reset();
    }
}

TEST_F(MainWindowCloseQuestion, ACloseTheProgramMakesAsksNothing) {
    const struct Case {
        const char* what;
        bool give_up;
        // Made while a user's question stands.
        bool over_a_question;
        int give_ups;
    } cases[] = {
        {"a close signal", false, false, 0},
        {"the update's hand-over", true, false, 1},
        {"a close signal while the user is asked", false, true, 0},
        {"the update's hand-over while the user is asked", true, true, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        logs.clear();
        scheduled.clear();
        give_ups = 0;
        given_up.reset();
        MainWindow& w = build_with_rows(12);
        if (c.over_a_question) {
            EXPECT_FALSE(user_close());
            half_second();
            ASSERT_NE(box(), nullptr);
        }
        mark_program_close(w, c.give_up);
        EXPECT_EQ(program_close_mark(w), c.give_up ? ProgramClose::GivingUpRows : ProgramClose::Plain);
        EXPECT_TRUE(w.close()) << "accepted at once";
        EXPECT_TRUE(shut_down()) << logs.dump();
        EXPECT_EQ(box(), nullptr);
        EXPECT_EQ(give_ups, c.give_ups);
        // The hand-over gives up only what another program's lock keeps out.
        if (c.give_up) {
            EXPECT_EQ(given_up, GiveUp::KeptForALock);
        }
        EXPECT_EQ(program_close_mark(w), ProgramClose::None) << "the mark is for one close";
        EXPECT_EQ(scheduled_count(CLOSE_QUESTION_DELAY_MS), c.over_a_question ? 1 : 0);
        // A look of the question made before changes nothing.
        run_scheduled(CLOSE_QUESTION_DELAY_MS);
        EXPECT_EQ(give_ups, c.give_ups);
        window.reset();
    }
}

// The store's one-shot news that rows waiting were written is taken at a live frame and told
// once on the status line, as news.
TEST_F(MainWindowCloseQuestion, RecordingResumedIsToldOnceAsNewsAtALiveFrame) {
    MainWindow& w = build_with_rows(0);
    connect_live();
    std::vector<std::optional<std::string>> answers{std::string("Recording resumed - 12 rows written")};
    int takes = 0;
    P::store_calls(w).take_recording_resumed = [&](HistoryManager&) -> std::optional<std::string> {
        ++takes;
        if (answers.empty()) return std::nullopt;
        auto a = answers.front();
        answers.erase(answers.begin());
        return a;
    };
    SessionProbe::first_live_data(*w.session());
    ASSERT_TRUE(SessionProbe::is_live_mode(*w.session()));
    const auto frame = [] {
        auto p = std::make_shared<DataPackage>();
        p->timestamp = UtcTime{1'760'000'000'000'000};
        p->gex_data = std::make_shared<const StrikeTable>(StrikeTable::from_strikes({5990, 6000, 6010}));
        return DataPackagePtr(p);
    };
    SessionProbe::live_snapshot(*w.session(), frame());
    EXPECT_EQ(takes, 1);
    EXPECT_EQ(status(), "Recording resumed - 12 rows written");
    SessionProbe::live_snapshot(*w.session(), frame());
    EXPECT_EQ(takes, 2);
    EXPECT_EQ(status(), "Recording resumed - 12 rows written") << "news stands its time through frames";
    EXPECT_GE(run_scheduled(PASSING_STATUS_MS), 1);
    SessionProbe::live_snapshot(*w.session(), frame());
    EXPECT_EQ(status().rfind("[LIVE]", 0), 0u) << "told once: " << status();
}

}  // namespace
}  // namespace pelko::test
