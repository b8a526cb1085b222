// The status line on its own: told events and clock steps against what the label shows and when,
// and the recording notes the live line gains from the store's inputs, with their log lines.

#include <functional>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/logger.h"
#include "gui/window/status_line.h"
#include "support/log_capture.h"

namespace pelko::test {
namespace {

using Passing = StatusLine::Passing;

// A status line on a clock the test steps: each scheduled end runs once its time has come.
struct Rig {
    // Milliseconds on the test's clock, which moves only in advance().
    int now = 0;
    // Scheduled ends, keyed by the time they fall due. Ends due at the same millisecond run in the
    // order they were scheduled, because a multimap keeps equal keys in insertion order.
    std::multimap<int, std::function<void()>> due;
    // What the line is told when it asks for the current view: live on SPX to begin with. It gets
    // a copy at each call, so a change made here reaches the line the next time it asks.
    StatusLine::View view{true, "SPX", {}, {}};
    // The texts handed to the label, oldest first; the last one is what the label shows now.
    std::vector<QString> writes;
    // Must stay the last member: its callbacks hold this Rig's address and use the members above,
    // which are therefore built before it and destroyed after it. For the same reason a Rig must
    // not be copied or moved, or the line would go on using the first one's clock and writes.
    StatusLine line{get_logger("gui.main_window"),
                    [this](int ms, std::function<void()> fn) { due.emplace(now + ms, std::move(fn)); },
                    [this] { return view; }, [this](const QString& t) { writes.push_back(t); }};

    // Runs what falls due within the next ms milliseconds, the last one included, in order of
    // time. An end may schedule another, which runs in the same call if it is due by then: with
    // two news messages told at 0, a step of twice FULL runs the first one's end at FULL and the
    // second one's at twice FULL.
    void advance(int ms) {
        const int until = now + ms;
        while (!due.empty() && due.begin()->first <= until) {
            // The clock stands at the end's own time while it runs, so a message it puts up is
            // timed from there and not from the end of the whole step.
            now = due.begin()->first;
            // Taken out of the queue before it is called, so an end that schedules another works
            // on a queue that no longer holds itself.
            auto fn = std::move(due.begin()->second);
            due.erase(due.begin());
            fn();
        }
        // Also moves the clock when nothing was due, or stopped short of the full step.
        now = until;
    }
};

// One told event or clock step, and what the label shows after it.
struct Step {
    // Acts on the Rig it is given rather than on a captured one, so the table of steps can be
    // built before there is a Rig.
    std::function<void(Rig&)> act;
    const char* shown;
};

// The view's own status. With no second argument the text is expected on the label at once; pass
// what is shown instead when a message or a connection step still stands over it.
Step view(const char* text, const char* shown = nullptr) {
    return {[text](Rig& r) { r.line.view_status(QString::fromUtf8(text)); }, shown ? shown : text};
}
// A passing message of the kind that is shown at once and is not told again once something has cut
// it short.
Step answer(const char* text, const char* shown = nullptr) {
    return {[text](Rig& r) { r.line.passing(QString::fromUtf8(text), Passing::Answer); }, shown ? shown : text};
}
// News may have to wait its turn, so what the label shows has to be given each time: the news
// itself, or whatever it waits behind.
Step news(const char* text, const char* shown) {
    return {[text](Rig& r) { r.line.passing(QString::fromUtf8(text), Passing::News); }, shown};
}
// Takes no expected text of its own: a connection step replaces whatever stands, so its words must
// show at once.
Step connection_step(const char* text) {
    return {[text](Rig& r) { r.line.connection_step(QString::fromUtf8(text)); }, text};
}
// A direct write shows at once unless news is already on screen, which stands its time through it;
// the second argument is for that case.
Step direct(const char* text, const char* shown = nullptr) {
    return {[text](Rig& r) { r.line.direct(QString::fromUtf8(text)); }, shown ? shown : text};
}
// Lets time pass without telling the line anything, so a change of text after it comes from a
// scheduled end alone.
Step after(int ms, const char* shown) {
    return {[ms](Rig& r) { r.advance(ms); }, shown};
}
// Another view: the instrument, the mode or the day changes.
Step switch_to(const char* instrument, bool live, const char* shown) {
    // Changes only what the view callback answers. The line is not told, so the label keeps its
    // text in this step and the effect shows at the next event.
    return {[instrument, live](Rig& r) {
                r.view.instrument = instrument;
                r.view.live = live;
            },
            shown};
}

// Most cases count in this unit, but the one of a direct write written again at every poll uses
// plain milliseconds: 500 + 1500 + 2000 + 999 + 1 until the news shows, then 1000 + 2000 + 1999 +
// 1 until it ends. Both sums are 5000 and must equal FULL, so another length needs those steps
// changed with it.
constexpr int FULL = PASSING_STATUS_MS;

// One rule and the events that prove it, run in order on a Rig of its own; the rule's text is
// printed when a step fails.
struct Case {
    const char* rule;
    std::vector<Step> steps;
};

// Drives the line through whole sequences and checks the label after each step, not just at the
// end. Ends are tested on both sides, FULL - 1 with the old text and 1 more with the new, so a
// message that goes a millisecond early or late fails.
TEST(StatusLineTable, WhatIsShownAndWhen) {
    // The five messages differ in their second, and B also in its last words, so the line takes
    // them for different news. The same words told twice are merged instead, which cases below
    // test by repeating one of these constants.
    const char* const A = "Rows not saved - 1 row, 15:05:43: write refused - SPX.db while recording";
    const char* const B = "Rows not saved - 1 row, 15:05:44: write refused - SPX.db after the switch";
    const char* const C = "Rows not saved - 1 row, 15:05:45: write refused - SPX.db while recording";
    const char* const D = "Rows not saved - 1 row, 15:05:46: write refused - SPX.db while recording";
    // The message that no longer fits. With A on screen and B, C and D waiting, the three places
    // are taken; E then folds with D into the last place, and one more makes it "and 3 more
    // messages". B and C keep their places and are told in full first.
    const char* const E = "Rows not saved - 1 row, 15:05:47: write refused - SPX.db while recording";
    const char* const LIVE = "[LIVE] Live Update - Market open";
    // A later status of the same view as LIVE. Written while a message stands, it must not show
    // yet, but it must be what appears at the message's end, which tells the latest status from
    // the one that was there when the message began.
    const char* const NOTE = "[LIVE] Live Update - Recording stopped: write refused (see log) - Market open";
    // The times add up from step to step. In the case of news told during a direct write, the
    // write stands from 0 and A and B are told at FULL / 2; A shows at FULL, B at 2 * FULL, and
    // the write's words come back at 3 * FULL. An answer that cuts A short at FULL / 2 ends at 1.5
    // * FULL, and A then gets its full time again, to 2.5 * FULL.
    const Case cases[] = {
        {"the view's status shows while nothing passes", {view(LIVE), view(NOTE)}},
        {"an answer stands its full time through the same view's status, the latest of which shows at its end",
         {view(LIVE), answer("Settings saved"), view(LIVE, "Settings saved"), view(NOTE, "Settings saved"),
          after(FULL - 1, "Settings saved"), after(1, NOTE), after(FULL, NOTE)}},
        {"another view ends an answer at once, and its end then changes nothing",
         {view("[HISTORY MODE] Viewing: 2026-01-09"), answer("Settings saved"), switch_to("SPX", false, "Settings saved"),
          view(LIVE), after(FULL, LIVE)}},
        {"an answer of a view left is over when the next message is told",
         {view(LIVE), answer("Settings saved"), switch_to("NDX", true, "Settings saved"),
          news(A, A), view(LIVE, A), after(FULL, LIVE)}},
        {"a second answer shows at once and outlives the first one's end",
         {view(LIVE), answer("Settings saved"), after(FULL / 2, "Settings saved"), answer("Screenshot saved - shot.png"),
          after(FULL / 2, "Screenshot saved - shot.png"), after(FULL / 2, LIVE)}},
        {"news told together is told in turn, each for its full time",
         {view(LIVE), news(A, A), news(B, A), view(NOTE, A), after(FULL - 1, A), after(1, B), view(NOTE, B),
          after(FULL - 1, B), after(1, NOTE)}},
        {"an answer shows at once, and the news it cuts short is told again after it, in full",
         {view(LIVE), news(A, A), after(FULL / 2, A), answer("Settings saved"), after(FULL - 1, "Settings saved"),
          after(1, A), after(FULL - 1, A), after(1, LIVE)}},
        {"news stands through another view (a switch): it is about a file, not the view",
         {view(LIVE), news(A, A), switch_to("NDX", true, A), view("[LIVE] Live Update - Market closed", A),
          after(FULL, "[LIVE] Live Update - Market closed")}},
        {"news through a switch that reconnects: it waits while the connection steps' words stand and is told in "
         "full once the view's status is written",
         {view(LIVE), news(A, A), after(1600, A), switch_to("NDX", true, A),
          view("[Disconnected] Disconnected - Historical data mode", A), connection_step("Connecting to GexBot..."),
          after(FULL, "Connecting to GexBot..."), connection_step("Connected to GexBot"),
          news(B, "Connected to GexBot"), after(FULL, "Connected to GexBot"), view(LIVE, A), after(FULL - 1, A),
          after(1, B), after(FULL, LIVE)}},
        {"a connection step ends an answer, which is not told again",
         {view(LIVE), answer("Settings saved"), connection_step("Connecting to API..."), after(FULL, "Connecting to API..."),
          view(LIVE), after(FULL, LIVE)}},
        {"a direct write stands like a step; news it cuts short waits behind it a passing message's time, and "
         "the view's status is not changed by it",
         {view(LIVE), news(A, A), direct("Connection failed: socket refused"),
          after(FULL - 1, "Connection failed: socket refused"), after(1, A), after(FULL - 1, A),
          after(1, "Connection failed: socket refused"), view(NOTE), after(FULL, NOTE)}},
        {"news told while a direct write stands is told once a passing message's time is over, and the words "
         "stand again after it",
         {view(LIVE), direct("Connection failed: socket refused"), after(FULL / 2, "Connection failed: socket refused"),
          news(A, "Connection failed: socket refused"), news(B, "Connection failed: socket refused"),
          after(FULL / 2 - 1, "Connection failed: socket refused"), after(1, A), after(FULL, B),
          after(FULL, "Connection failed: socket refused"), view(LIVE)}},
        {"news told once a direct write's hold is over shows at once",
         {view(LIVE), direct("Connection failed: socket refused"), after(FULL, "Connection failed: socket refused"),
          news(A, A), after(FULL, "Connection failed: socket refused")}},
        {"a direct write written again at every poll holds news back a passing message's time from when it first "
         "stood: news on screen stands its time through the words written again, the newest words after it, and "
         "the hold does not come back",
         {view(LIVE), direct("Connection failed: socket refused"), after(500, "Connection failed: socket refused"),
          news(A, "Connection failed: socket refused"), after(1500, "Connection failed: socket refused"),
          direct("Connection failed: socket refused"), after(2000, "Connection failed: socket refused"),
          direct("Connection failed: timed out"), after(999, "Connection failed: timed out"), after(1, A),
          after(1000, A), direct("Connection failed: socket refused", A), after(2000, A),
          direct("Connection failed: socket refused", A), after(1999, A), after(1, "Connection failed: socket refused"),
          direct("Connection failed: socket refused"), news(B, B), after(FULL, "Connection failed: socket refused"),
          view(LIVE)}},
        {"a connection step after a direct write holds news until the view's status is written",
         {view(LIVE), direct("Connection failed: socket refused"), connection_step("Connecting to API..."),
          news(A, "Connecting to API..."), after(3 * FULL, "Connecting to API..."), view(LIVE, A), after(FULL, LIVE)}},
        {"news waiting behind an answer of a view since left is told before newer news",
         {view(LIVE), answer("Settings saved"), news(A, "Settings saved"), switch_to("NDX", true, "Settings saved"),
          news(B, A), after(FULL - 1, A), after(1, B), after(FULL, LIVE)}},
        {"news an answer cut short, in a view since left, is told again before newer news",
         {view(LIVE), news(A, A), answer("Settings saved"), switch_to("SPX", false, "Settings saved"), news(B, A),
          after(FULL - 1, A), after(1, B), after(FULL, LIVE)}},
        {"an answer over a direct write: the view's status shows at its end",
         {view(LIVE), direct("Connection failed: socket refused"), answer("Settings saved"), after(FULL, LIVE)}},
        {"at most three messages wait; more fold into one, told last",
         {view(LIVE), news(A, A), news(B, A), news(C, A), news(D, A), news(E, A), news("Rows not saved - F", A),
          after(FULL, B), after(FULL, C), after(FULL, "and 3 more messages - see log"), after(FULL, LIVE)}},
        {"three messages waiting are each told",
         {view(LIVE), news(A, A), news(B, A), news(C, A), news(D, A), after(FULL, B), after(FULL, C), after(FULL, D),
          after(FULL, LIVE)}},
        {"the same words are told once wherever they wait",
         {view(LIVE), news(A, A), news(B, A), news(C, A), news(B, A), news(C, A), after(FULL, B), after(FULL, C),
          after(FULL, LIVE)}},
        {"the same words folded are counted once",
         {view(LIVE), news(A, A), news(B, A), news(C, A), news(D, A), news(E, A), news(D, A), after(FULL, B),
          after(FULL, C), after(FULL, "and 2 more messages - see log"), after(FULL, LIVE)}},
        {"the same words said again while they stand alone start their time again",
         {view(LIVE), news(A, A), after(FULL - 1, A), news(A, A), after(FULL - 1, A), after(1, LIVE)}},
        {"news cut short by a step is told again once, though it waits already",
         {view(LIVE), news(A, A), news(B, A), connection_step("Connecting to API..."), news(A, "Connecting to API..."),
          view(LIVE, A), after(FULL, B), after(FULL, LIVE)}},
        {"news cut short goes first; what no longer fits its place folds",
         {view(LIVE), news(A, A), news(B, A), news(C, A), news(D, A), answer("Settings saved"), after(FULL, A),
          after(FULL, B), after(FULL, "and 2 more messages - see log"), after(FULL, LIVE)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rule);
        // A new Rig for each case, so no waiting message, clock time or view carries over from the
        // one before.
        Rig rig;
        // The text before anything has been told.
        EXPECT_EQ(rig.line.text(), QStringLiteral("Ready"));
        int i = 0;
        for (const Step& s : c.steps) {
            // Gives the time before the step is taken, as the trace is built ahead of the call.
            SCOPED_TRACE("step " + std::to_string(i++) + " at " + std::to_string(rig.now) + " ms");
            s.act(rig);
            EXPECT_EQ(rig.line.text().toStdString(), s.shown);
            // Guards back() below, which is undefined on an empty vector.
            ASSERT_FALSE(rig.writes.empty());
            // Compares the last write alone, so writing the same text twice is allowed, while a
            // change of text that is not passed on to the label is caught.
            EXPECT_EQ(rig.writes.back().toStdString(), s.shown) << "the label says what the line says";
        }
    }
}

// ---------------------------------------------------------------------------------------------

const std::filesystem::path SPX_FILE = "/data/SPX_Pelko_GEXBOT_09012026.db";
// A second file, to show that a note belongs to its file and not to the line. The log lines
// expected below carry the file's name without its folder.
const std::filesystem::path NDX_FILE = "/data/NDX_Pelko_GEXBOT_09012026.db";

// What the store reports at one moment. The defaults describe recording that runs well: no stop
// reason, no rows waiting, no lasting notes. Fields not set here keep their own defaults.
LiveStatusInputs inputs(const std::filesystem::path& file, std::int64_t committed,
                        std::optional<std::string> reason = std::nullopt, bool waiting = false,
                        std::vector<std::string> lasting = {}) {
    LiveStatusInputs in;
    in.recording_file = file;
    in.rows_committed = committed;
    in.recording_stopped_reason = std::move(reason);
    in.recording_rows_waiting = waiting;
    in.recording_notes = std::move(lasting);
    return in;
}

// One call of recording_notes and what it must give back and log.
struct NoteStep {
    const char* what;
    std::function<LiveStatusInputs()> in;  // none: a session is installed (a switch)
    // The whole list in its order, so a note too many or out of place fails as well.
    std::vector<std::string> notes;
    // Log lines told by this step alone.
    std::vector<std::string> logged;
};

// Feeds the line a run of store reports and checks the notes it returns and the lines it logs. A
// note outlives its cause: it goes when a row of its file commits after the trouble, not when the
// report turns clean. The log tells a change once, so a repeated report must log nothing.
TEST(StatusLineTable, RecordingNotesStandUntilARowOfTheirFileCommits) {
    const std::string REFUSED = "Recording stopped: write refused (see log)";
    const std::string FULL_DISK = "Recording stopped: disk full (see log)";
    const std::string WAITING = ROWS_WAITING_NOTE;
    const std::string STOPPED_LOG = "[STATUS] Recording stopped: write refused - live rows are not being saved";
    const std::string WAITING_LOG =
        "[STATUS] Rows waiting: another program holds SPX_Pelko_GEXBOT_09012026.db - each row is written once it "
        "lets go";
    const std::string REPLACED = "Day file replaced: the old one is kept as SPX_Pelko_GEXBOT_09012026.db.bad";
    // Makes a step's input from the arguments of inputs(), with the defaults for those left out.
    // The arguments are copied into the function, which runs long after this call. A bare braced
    // list cannot be passed through auto, so the lasting notes are spelled out as a vector.
    const auto at = [](auto&&... a) { return [=] { return inputs(a...); }; };
    // A try of the file's write still running past its busy time-out (`kept`: rows kept for a
    // lock wait as well).
    const auto not_answering = [](std::int64_t committed, bool kept = false) {
        // The flag is set on top of an ordinary report because inputs() has no argument for it.
        return [=] {
            LiveStatusInputs in = inputs(SPX_FILE, committed, std::nullopt, kept);
            // Goes before rows waiting: with kept set as well, the note expected is NO_ANSWER and
            // not WAITING.
            in.recording_file_not_answering = true;
            return in;
        };
    };
    const std::string NO_ANSWER = ROWS_WAITING_NO_ANSWER_NOTE;
    const std::string NO_ANSWER_LOG =
        "[STATUS] Rows waiting: SPX_Pelko_GEXBOT_09012026.db does not answer - each row is written once it does";
    // Hides the Case of the table above inside this test; here the steps are reports from the
    // store and not events on the label.
    struct Case {
        const char* road;
        std::vector<NoteStep> steps;
    };
    // The counts of committed rows carry the rule. Refused at 3 and clean at 3 keeps the note;
    // clean at 4 ends it. After a switch the count starts anew, so 0 keeps the note and 1 ends it,
    // though both are below the 7 before. A rising count is not enough while the refusal is still
    // reported: 2 with a reason and then 2 without keep the note, and 3 ends it. Where two causes
    // are reported together one note is shown, rows waiting before a refusal.
    const Case cases[] = {
        {"a refusal stands until the next committed row",
         {{"recording", at(SPX_FILE, 3), {}, {}},
          {"refused", at(SPX_FILE, 3, std::string("write refused")), {REFUSED}, {STOPPED_LOG}},
          {"refused again", at(SPX_FILE, 3, std::string("write refused")), {REFUSED}, {}},
          {"the fault gone, nothing committed", at(SPX_FILE, 3), {REFUSED}, {}},
          {"a row commits", at(SPX_FILE, 4), {}, {"[STATUS] Recording resumed (write refused cleared)"}},
          {"and another", at(SPX_FILE, 5), {}, {}}}},
        {"another reason is told as it appears",
         {{"refused", at(SPX_FILE, 0, std::string("write refused")), {REFUSED}, {STOPPED_LOG}},
          {"disk full",
           at(SPX_FILE, 0, std::string("disk full")),
           {FULL_DISK},
           {"[STATUS] Recording stopped: disk full - live rows are not being saved"}}}},
        {"a parked writer's refused rows after a switch keep the note though the new store commits, until the "
         "inputs say none is refused and a row of the file commits",
         {{"refused", at(SPX_FILE, 7, std::string("write refused")), {REFUSED}, {STOPPED_LOG}},
          {"switch", {}, {}, {}},
          {"another instrument's file", at(NDX_FILE, 1), {}, {}},
          {"switch back", {}, {}, {}},
          {"the parked writer's rows still refused", at(SPX_FILE, 0, std::string("write refused")), {REFUSED}, {}},
          {"the new store commits while they are", at(SPX_FILE, 2, std::string("write refused")), {REFUSED}, {}},
          {"none refused any more, no commit since", at(SPX_FILE, 2), {REFUSED}, {}},
          {"a row of the file commits", at(SPX_FILE, 3), {}, {"[STATUS] Recording resumed (write refused cleared)"}}}},
        {"a switch leaves the note of the file until this session commits a row of it",
         {{"refused", at(SPX_FILE, 7, std::string("write refused")), {REFUSED}, {STOPPED_LOG}},
          {"switch", {}, {}, {}},
          {"back on the file, nothing committed yet", at(SPX_FILE, 0), {REFUSED}, {}},
          {"the first row", at(SPX_FILE, 1), {}, {"[STATUS] Recording resumed (write refused cleared)"}}}},
        {"rows waiting for another program's lock: the waiting form, logged once, until a row commits",
         {{"recording", at(SPX_FILE, 3), {}, {}},
          {"held: rows wait", at(SPX_FILE, 3, std::nullopt, true), {WAITING}, {WAITING_LOG}},
          {"still held", at(SPX_FILE, 3, std::nullopt, true), {WAITING}, {}},
          {"a parked writer holds them after a switch", {}, {}, {}},
          {"still waiting", at(SPX_FILE, 0, std::nullopt, true), {WAITING}, {}},
          {"none waits any more, this store committed none", at(SPX_FILE, 0), {WAITING}, {}},
          {"a row of the file commits", at(SPX_FILE, 1), {}, {"[STATUS] Recording resumed (rows waiting cleared)"}}}},
        {"rows waiting where the refusal was: the waiting form takes its place",
         {{"refused", at(SPX_FILE, 2, std::string("write refused")), {REFUSED}, {STOPPED_LOG}},
          {"refused and waiting", at(SPX_FILE, 2, std::string("write refused"), true), {WAITING}, {WAITING_LOG}},
          {"waiting rows given up: refused", at(SPX_FILE, 2, std::string("write refused")), {REFUSED}, {STOPPED_LOG}}}},
        {"a try the disk holds up: its own words, never a refusal, until its row commits",
         {{"recording", at(SPX_FILE, 3), {}, {}},
          {"held past its busy time-out", not_answering(3), {NO_ANSWER}, {NO_ANSWER_LOG}},
          {"still held", not_answering(3), {NO_ANSWER}, {}},
          {"the row commits", at(SPX_FILE, 4), {}, {"[STATUS] Recording resumed (the day file does not answer cleared)"}}}},
        {"a held try that ends on a lock, then is refused: the usual words follow",
         {{"held", not_answering(3), {NO_ANSWER}, {NO_ANSWER_LOG}},
          {"kept for a lock", at(SPX_FILE, 3, std::nullopt, true), {WAITING}, {WAITING_LOG}},
          {"held again while kept", not_answering(3, true), {NO_ANSWER}, {NO_ANSWER_LOG}},
          {"refused", at(SPX_FILE, 3, std::string("write refused")), {REFUSED}, {STOPPED_LOG}}}},
        {"lasting notes stand after the recording note, each logged as it appears",
         {{"replaced", at(SPX_FILE, 1, std::nullopt, false, std::vector<std::string>{REPLACED}), {REPLACED},
           {"[STATUS] " + REPLACED}},
          {"and refused",
           at(SPX_FILE, 1, std::string("write refused"), false, std::vector<std::string>{REPLACED}),
           {REFUSED, REPLACED},
           {STOPPED_LOG}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.road);
        // Set up before the Rig, so it is already listening when the line begins to log and still
        // there when the line goes.
        LogCapture logs;
        Rig rig;
        for (const NoteStep& s : c.steps) {
            SCOPED_TRACE(s.what);
            // Leaves just this step's own lines to compare.
            logs.clear();
            // A switch returns no notes, so its step ends here and its two empty lists are not
            // compared; its effect shows in the reports that follow.
            if (!s.in) {
                rig.line.session_installed();
                continue;
            }
            // This call also writes the log lines, so it has to come before they are gathered.
            EXPECT_EQ(rig.line.recording_notes(s.in()), s.notes);
            std::vector<std::string> logged;
            // Keeps the lines of the logger the Rig gave to the line, so a message from elsewhere
            // does not upset the exact comparison. Levels are left to the next test.
            for (const CapturedLine& l : logs.lines())
                if (l.logger == "gui.main_window") logged.push_back(l.message);
            EXPECT_EQ(logged, s.logged) << logs.dump();
        }
    }
}

// The notes' levels: a stop and rows waiting are warnings, the resumption is not.
TEST(StatusLineTable, ARecordingStopWarnsAndItsEndInforms) {
    // The table above compares the words alone; this one pins the level they are logged at.
    LogCapture logs;
    Rig rig;
    // Rows wait with none committed yet, which raises the note and its warning. The returned notes
    // are not needed here.
    rig.line.recording_notes(inputs(SPX_FILE, 0, std::nullopt, true));
    // One row committed and none waiting ends the note, which logs the resumption.
    rig.line.recording_notes(inputs(SPX_FILE, 1));
    EXPECT_TRUE(logs.contains("[STATUS] Rows waiting: another program holds SPX_Pelko_GEXBOT_09012026.db", "WARNING"))
        << logs.dump();
    EXPECT_TRUE(logs.contains("[STATUS] Recording resumed", "INFO")) << logs.dump();
}

// A passing message's end after the line is gone does nothing.
TEST(StatusLineTable, AnEndAfterTheLineIsGoneChangesNothing) {
    // Declared outside the block, so the scheduled end outlives the line that asked for it, as a
    // timer still running at shutdown would.
    std::vector<std::function<void()>> ends;
    {
        // The scheduler just stores the end and drops the delay; nothing runs it while the line is
        // alive.
        StatusLine line(get_logger("gui.main_window"),
                        [&](int, std::function<void()> fn) { ends.push_back(std::move(fn)); },
                        [] { return StatusLine::View{}; }, [](const QString&) {});
        line.passing(QStringLiteral("Settings saved"), Passing::Answer);
    }
    // The answer must have scheduled exactly one end, or the call below would prove nothing or
    // read an empty vector.
    ASSERT_EQ(ends.size(), 1u);
    // The line is destroyed by now, so the end has to find that out without touching the line's
    // members. The test passes when the call returns.
    ends.front()();
}

}  // namespace
}  // namespace pelko::test
