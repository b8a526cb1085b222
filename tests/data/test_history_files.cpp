/*
 * Checks how day files are named, recognised and found on disk. Instrument and feed are stripped
 * of unsuitable characters and joined with the day into a file name; in the other direction a glob
 * pattern picks the files of one instrument and feed, and two parsers read the day from a stem,
 * one for each naming form. The folder checks use empty files, so names alone decide there. The
 * tests share no state and need no order.
 */
#include "data/history_files.h"

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace pelko::history_files {
namespace {

using date::day;
using date::month;
using date::year;

constexpr TradingDay JAN9{year{2026}, month{1}, day{9}};

TEST(HistoryFiles, NamesAndSanitising) {
    EXPECT_EQ(make_filename("SPX", sanitize_feed("ibkr"), JAN9), "SPX_Pelko_IBKR_09012026.db");
    EXPECT_EQ(make_filename("SPX", sanitize_feed("GexBot"), JAN9), "SPX_Pelko_GEXBOT_09012026.db");
    // The dot in an instrument is kept, and a lower-case feed is put in capitals by make_filename
    // itself.
    EXPECT_EQ(make_filename(sanitize_instrument_id("ES.F"), "ibkr", JAN9), "ES.F_Pelko_IBKR_09012026.db");
    EXPECT_EQ(sanitize_instrument_id("S&P 500"), "SP500");
    // When nothing usable is left, the instrument falls back to a fixed word so that the name
    // never starts empty.
    EXPECT_EQ(sanitize_instrument_id("&/ \\"), "UNKNOWN");
    EXPECT_EQ(sanitize_instrument_id("../../etc"), "....etc");  // no separator survives
    EXPECT_EQ(sanitize_instrument_id("spx"), "spx");
    EXPECT_EQ(sanitize_feed(std::nullopt), "ibkr");
    EXPECT_EQ(sanitize_feed(""), "ibkr");
    // A feed that is absent, empty or stripped down to nothing gets the same default.
    EXPECT_EQ(sanitize_feed("--"), "ibkr");
    EXPECT_EQ(sanitize_feed("Gex-Bot"), "gexbot");
    EXPECT_EQ(sanitize_feed("ib-kr"), "ibkr");
}

TEST(HistoryFiles, ThePatternSelectsOnlyItsFiles) {
    const auto inst = glob_pattern_for_instrument("SPX", "ibkr");
    struct Case {
        const char* name;
        bool instrument;
    };
    const Case cases[] = {
        {"SPX_Pelko_IBKR_09012026.db", true},
        {"SPX_Pelko_IBKR_09012026_sample.db", true},
        {"SPX_Pelko_GEXBOT_09012026.db", false},
        {"SPX_Pelko_IBKR_19012026.db", true},
        {"NDX_Pelko_IBKR_09012026.db", false},
        {"SPX_Pelko_09012026.db", false},
        {"gex_2025-01-09.db", false},
        {"SPX_Pelko_IBKR_09012026.db-wal", false},
    };
    // The pattern leaves the date open but must match the whole name: a suffix before .db passes,
    // while a log ending in .db-wal does not.
    for (const auto& c : cases) EXPECT_EQ(glob_match(inst, c.name), c.instrument) << c.name;
}

TEST(HistoryFiles, DatesFromNames) {
    struct Case {
        const char* stem;
        std::optional<TradingDay> new_form;
        std::optional<TradingDay> legacy;
    };
    const TradingDay mar1{year{2026}, month{3}, day{1}};
    const TradingDay jan9_25{year{2025}, month{1}, day{9}};
    const Case cases[] = {
        {"SPX_Pelko_IBKR_01032026", mar1, std::nullopt},
        {"SPX_Pelko_01032026", mar1, std::nullopt},
        {"SPX_Pelko_IBKR_01032026_sample", mar1, std::nullopt},
        {"SPX_Pelko_IBKR_31022026", std::nullopt, std::nullopt},
        {"SPX_Pelko_IBKR_31022026_01032026", std::nullopt, std::nullopt},  // first group decides
        {"SPX_Pelko_IBKR", std::nullopt, std::nullopt},
        {"gex_2025-01-09", std::nullopt, jan9_25},
        {"gex_2025-01-09_test", std::nullopt, jan9_25},
        {"gex_2025-13-01", std::nullopt, std::nullopt},
        {"gex", std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        // Both parsers see each stem, so a name of one form must give nothing in the other. An
        // impossible date such as 31 February gives no day, not a shifted one.
        EXPECT_EQ(parse_date_from_new_filename(c.stem), c.new_form) << c.stem;
        EXPECT_EQ(parse_date_from_legacy_filename(c.stem), c.legacy) << c.stem;
    }
}

TEST(HistoryFiles, FolderScanAndPresence) {
    test::TempDir only_wal;
    only_wal.write("SPX_Pelko_IBKR_09012026.db-wal", "");
    // A log without its database does not count as history, and a missing folder answers false
    // without throwing.
    EXPECT_FALSE(has_any_history_files(only_wal.path()));
    EXPECT_FALSE(has_any_history_files(only_wal / "missing"));

    test::TempDir legacy;
    legacy.write("gex_2025-01-09.db", "");
    EXPECT_TRUE(has_any_history_files(legacy.path()));

    test::TempDir both;
    both.write("gex_Pelko_x.db", "");  // matches both patterns
    both.write("SPX_Pelko_IBKR_09012026.db", "");
    auto files = iter_all_history_files(both.path());
    // One of the two files matches both patterns and must be listed once, so the result is 2 and
    // not 3.
    EXPECT_EQ(files.size(), 2u);
}

TEST(HistoryFiles, SameFileResolvesDotSegments) {
    test::TempDir dir;
    auto f = dir.write("sub/a.db", "");
    EXPECT_TRUE(same_file(f, dir.path() / "sub" / ".." / "sub" / "." / "a.db"));
    EXPECT_FALSE(same_file(f, std::nullopt));
    EXPECT_FALSE(same_file(f, dir / "b.db"));
    EXPECT_TRUE(same_file_or_literal(dir / "x.db", dir.path() / "." / "x.db"));  // missing file too
}

}  // namespace
}  // namespace pelko::history_files
