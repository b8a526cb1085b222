/*
 * Checks a table whose named columns hold numbers or flags and share one row count. An unknown
 * number is NaN and an unknown flag is false, which lets rows with gaps be appended. Filtering and
 * sorting return new tables, and a finished table can be shared as read-only.
 */
#include "contract/strike_table.h"

#include <cmath>

#include <gtest/gtest.h>

namespace pelko {
namespace {

// The strikes are out of order so that sorting has work to do, and the middle row pairs an unknown
// value with a false flag.
StrikeTable chain() {
    StrikeTable t = StrikeTable::from_strikes({5810.0, 5800.0, 5805.0});
    t.set_column("call_oi", std::vector<double>{10.0, std::nan(""), 30.0});
    t.set_flag("has_call_data", std::vector<bool>{true, false, true});
    return t;
}

TEST(StrikeTable, SetColumnOverwritesWhereItStandsElseAppends) {
    StrikeTable t = chain();
    t.set_column("put_oi", 1.0);
    t.set_column("call_oi", std::vector<double>{1.0, 2.0, 3.0});
    EXPECT_EQ(t.column_names(), (std::vector<std::string>{"strike", "call_oi", "has_call_data", "put_oi"}));
    EXPECT_EQ(t.column("call_oi"), (std::vector<double>{1.0, 2.0, 3.0}));
    // A column may change kind in place; its position stays.
    t.set_flag("call_oi", false);
    EXPECT_EQ(t.column_names()[1], "call_oi");
    EXPECT_TRUE(t.has_flag("call_oi"));
    // For a column of the wrong kind find returns null, where column throws.
    EXPECT_EQ(t.find("call_oi"), nullptr);
    EXPECT_THROW(t.column("call_oi"), StrikeTableError);
}

TEST(StrikeTable, LengthMismatchAndMissingColumnsAreErrors) {
    StrikeTable t = chain();
    EXPECT_THROW(t.set_column("x", std::vector<double>{1.0}), StrikeTableError);
    EXPECT_THROW(t.column("missing"), StrikeTableError);
    // Row 3 is one past the end of an existing column, which throws; a missing column instead
    // reads as NaN or false.
    EXPECT_THROW(t.value("strike", 3), StrikeTableError);
    EXPECT_TRUE(std::isnan(t.value("missing", 0)));
    EXPECT_FALSE(t.flag_at("missing", 0));
    EXPECT_THROW(t.rename_column("strike", "call_oi"), StrikeTableError);
    // An empty table takes its length from its first column.
    StrikeTable e;
    e.set_column("strike", std::vector<double>{1.0, 2.0});
    EXPECT_EQ(e.row_count(), 2u);
}

TEST(StrikeTable, RowsAppendByNameWithUnknownsForGaps) {
    StrikeTable t = chain();
    t.add_row({{"strike", 5815.0}, {"net_gex", 7.0}});
    ASSERT_EQ(t.row_count(), 4u);
    EXPECT_TRUE(std::isnan(t.value("call_oi", 3)));
    EXPECT_FALSE(t.flag_at("has_call_data", 3));
    const auto& g = t.column("net_gex");  // new column: unknown in the earlier rows
    EXPECT_TRUE(std::isnan(g[0]) && std::isnan(g[2]));
    EXPECT_EQ(g[3], 7.0);

    // Source and destination are the same table here, so the append must take the three original
    // rows once and not read the ones it is adding.
    StrikeTable twice = chain();
    twice.append_rows(twice);
    EXPECT_EQ(twice.column("strike"), (std::vector<double>{5810.0, 5800.0, 5805.0, 5810.0, 5800.0, 5805.0}));

    StrikeTable built;
    built.add_row({{"strike", 1.0}});
    built.add_row({{"strike", 2.0}});
    EXPECT_EQ(built.column("strike"), (std::vector<double>{1.0, 2.0}));
}

TEST(StrikeTable, FilterTakeAndSortKeepEveryColumnAligned) {
    StrikeTable t = chain();
    StrikeTable s = t.sorted_by("strike");
    EXPECT_EQ(s.column("strike"), (std::vector<double>{5800.0, 5805.0, 5810.0}));
    EXPECT_TRUE(std::isnan(s.value("call_oi", 0)));
    EXPECT_EQ(s.value("call_oi", 1), 30.0);
    // Sorting picks rows 1, 2, 0 and the flags follow: false, true, true. They go in as bools and
    // come back as bytes.
    EXPECT_EQ(s.flag("has_call_data"), (std::vector<std::uint8_t>{0, 1, 1}));
    EXPECT_TRUE(s.is_sorted_by());
    EXPECT_FALSE(t.is_sorted_by());
    EXPECT_EQ(t.column("strike")[0], 5810.0);  // the original keeps its order

    StrikeTable f = t.filter(t.flag("has_call_data"));
    EXPECT_EQ(f.column("strike"), (std::vector<double>{5810.0, 5805.0}));
    EXPECT_THROW(t.filter(std::vector<bool>{true}), StrikeTableError);

    // NaN has no order against other numbers, so the sort has to place it explicitly, at the end.
    StrikeTable n = StrikeTable::from_strikes({3.0, std::nan(""), 1.0});
    EXPECT_EQ(n.sorted_by().value("strike", 0), 1.0);
    EXPECT_TRUE(std::isnan(n.sorted_by().value("strike", 2)));
    EXPECT_EQ(t.find_row("strike", 5805.0), std::optional<std::size_t>(2));
}

TEST(StrikeTable, EqualityTreatsUnknownsAsEqualAndSharingIsImmutable) {
    StrikeTable a = chain();
    StrikeTable b = chain();
    // Row 1 of call_oi is NaN in both tables, and NaN never equals itself, so a plain comparison
    // of doubles would call them different.
    EXPECT_EQ(a, b);
    b.mutable_column("call_oi")[0] = 11.0;
    EXPECT_FALSE(a == b);
    StrikeTablePtr p = share(std::move(a));
    // The raw pointer looks into the shared table's own storage and is valid only while that table
    // lives.
    const double* __restrict col = p->column("strike").data();
    EXPECT_EQ(col[1], 5800.0);

    StrikeTable r = chain();
    EXPECT_TRUE(r.rename_column("call_oi", "gex_oi_call"));
    EXPECT_EQ(r.column_names()[1], "gex_oi_call");
    EXPECT_FALSE(r.rename_column("nope", "x"));
    EXPECT_TRUE(r.remove_column("gex_oi_call"));
    EXPECT_EQ(r.column_count(), 2u);
}

}  // namespace
}  // namespace pelko
