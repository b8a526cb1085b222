/*
 * Checks how Qt's messages, the user's locale and an exception thrown in a slot come out in the
 * log. The mapping of message types runs in this process, by calling the handler directly and
 * reading the captured record. The other two tests start a separate probe program with a fresh
 * folder as its one argument, wait for it to end, and then read the single log file it leaves
 * there. The last one also judges the exit code and standard output.
 */
#include "gui/window/pelko_application.h"

#include <clocale>
#include <string>

#include <locale.h>

#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>
#include <gtest/gtest.h>

#include "support/log_capture.h"
#include "support/temp_dir.h"

namespace pelko {
namespace {

TEST(AppLogging, QtMessageTypesMapToTheirLevels) {
    const struct {
        QtMsgType type;
        const char* level;
    } cases[] = {{QtWarningMsg, "WARNING"}, {QtCriticalMsg, "ERROR"}, {QtInfoMsg, "DEBUG"}, {QtDebugMsg, "DEBUG"}};
    for (const auto& c : cases) {
        // A new capture for each case, so the count of one below covers this message alone.
        test::LogCapture logs;
        _qt_message_handler(c.type, QMessageLogContext(), QStringLiteral("from Qt"));
        ASSERT_EQ(logs.lines().size(), 1u);
        EXPECT_EQ(logs.lines()[0].level, c.level);
        EXPECT_EQ(logs.lines()[0].logger, "qt");
        EXPECT_EQ(logs.lines()[0].message, "[QT] from Qt");
    }
}

// Under a comma-decimal language the application object leaves numbers to the C locale and
// everything else, the system's messages among them, in the user's language.
TEST(PelkoApplication, PinsTheDecimalPointAndKeepsTheUsersLanguage) {
    constexpr const char* GERMAN = "de_DE.UTF-8";
    // newlocale gives null for a locale the system lacks; the handle only answers that question
    // and is freed at once.
    if (const locale_t german = ::newlocale(LC_ALL_MASK, GERMAN, locale_t{})) ::freelocale(german);
    else GTEST_SKIP() << GERMAN << " is not installed here";
    test::TempDir logs_dir;
    QProcess probe;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // LC_ALL outranks LANG and the other LC_ variables, and gettext consults LANGUAGE ahead of it,
    // so both are set over whatever the test run inherited.
    env.insert("LC_ALL", GERMAN);
    env.insert("LANGUAGE", "");
    probe.setProcessEnvironment(env);
    probe.start(QStringLiteral(PELKO_APP_PROBE), {QString::fromStdString(logs_dir.path().string())});
    ASSERT_TRUE(probe.waitForFinished(60'000)) << probe.errorString().toStdString();
    const auto names = test::TempDir::names_in(logs_dir.path());
    ASSERT_EQ(names.size(), 1u);
    const std::string text = test::TempDir::read(logs_dir / names[0]);
    EXPECT_NE(text.find("[PROBE] decimal point '.', refused: "), std::string::npos) << text;
    // The check above has already found the "refused: " prefix, so the missing English text means
    // a translated message, not a missing line.
    EXPECT_EQ(text.find("refused: Connection refused"), std::string::npos) << text;
}

TEST(AppLogging, PostedSlotsErrorIsLoggedAndTheLoopGoesOn) {
    test::TempDir logs_dir;
    QProcess probe;
    probe.start(QStringLiteral(PELKO_APP_PROBE), {QString::fromStdString(logs_dir.path().string())});
    ASSERT_TRUE(probe.waitForFinished(60'000)) << probe.errorString().toStdString();
    const std::string out = probe.readAllStandardOutput().toStdString();
    EXPECT_EQ(probe.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(probe.exitCode(), 7) << "the loop ran the slot posted after the failing one\n" << out;

    const auto names = test::TempDir::names_in(logs_dir.path());
    ASSERT_EQ(names.size(), 1u);
    const std::string text = test::TempDir::read(logs_dir / names[0]);
    const auto banner = text.find("[STARTUP] Tallmere Pelko v1.6.1 Beta");
    // The file pads level names to eight characters: WARNING gets one space, INFO four, CRITICAL
    // none.
    const auto warning = text.find("[WARNING ] qt: [QT] probe: a Qt warning\n");
    const auto fatal = text.find(
        "[CRITICAL] __main__: [FATAL] Unhandled exception\nstd::runtime_error: slot failed\n"
        "Raised while delivering QEvent::MetaCall to QObject \"probe_receiver\"\n");
    const auto alive = text.find("[INFO    ] probe: [PROBE] loop alive\n");
    // npos is the largest size_t, so a missing later entry would pass the order checks below; each
    // is required first.
    ASSERT_NE(banner, std::string::npos) << text;
    ASSERT_NE(warning, std::string::npos) << text;
    ASSERT_NE(fatal, std::string::npos) << text;
    ASSERT_NE(alive, std::string::npos) << text;
    EXPECT_LT(banner, warning);
    EXPECT_LT(warning, fatal);
    EXPECT_LT(fatal, alive);
    EXPECT_EQ(text.find("QFont::setPointSize"), std::string::npos) << text;

    // Standard output: the two start-up lines, then the console's warnings (never INFO).
    EXPECT_EQ(out.rfind("Tallmere Pelko v1.6.1 Beta\nLogs: " + logs_dir.path().string() + "\n", 0), 0u) << out;
    // The console writes the level unpadded and without the brackets used in the file.
    EXPECT_NE(out.find("WARNING: [QT] probe: a Qt warning\n"), std::string::npos) << out;
    EXPECT_NE(out.find("CRITICAL: [FATAL] Unhandled exception"), std::string::npos) << out;
    EXPECT_EQ(out.find("INFO"), std::string::npos) << out;
}

}  // namespace
}  // namespace pelko
