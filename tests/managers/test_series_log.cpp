// The append-only series log and its views; live heatmap items and their shared strike axes.

#include "managers/series_log.h"

#include <algorithm>
#include <random>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "managers/live_heatmap.h"

namespace pelko {
namespace {

using Point = std::tuple<double, double>;
using SmallLog = SeriesLog<Point, 4>;

std::vector<Point> points_of(const SmallLog::View& v) { return {v.begin(), v.end()}; }

TEST(SeriesLog, ViewsMatchAReferenceAcrossRandomEditsAndStayAsTaken) {
    std::mt19937 rng(7);
    SmallLog log;
    std::vector<Point> ref;
    std::vector<std::pair<SmallLog::ViewPtr, std::vector<Point>>> taken;
    for (int step = 0; step < 2000; ++step) {
        const int op = static_cast<int>(rng() % 100);
        const Point p{static_cast<double>(step), static_cast<double>(rng() % 1000)};
        if (op < 60) {
            log.append(p);
            ref.push_back(p);
        } else if (op < 90 && !ref.empty()) {
            log.replace_last(p);
            ref.back() = p;
        } else if (op < 92) {
            log.clear();
            ref.clear();
        } else {
            taken.emplace_back(log.view(), ref);
        }
        ASSERT_EQ(log.size(), ref.size()) << step;
        ASSERT_EQ(log.empty(), ref.empty());
        if (!ref.empty()) {
            ASSERT_EQ(log.back(), ref.back());
        }
    }
    const auto now = log.view();
    EXPECT_EQ(points_of(*now), ref);
    EXPECT_EQ(now->to_vector(), ref);
    for (std::size_t i = 0; i < ref.size(); ++i) ASSERT_EQ((*now)[i], ref[i]) << i;
    // Every view still shows the log as it stood when it was taken.
    ASSERT_GT(taken.size(), 50u);
    for (const auto& [view, expected] : taken) EXPECT_EQ(points_of(*view), expected);
}

TEST(SeriesLog, ViewsShareSealedChunksAndCopyOnlyTheTail) {
    SmallLog log;
    for (int i = 0; i < 10; ++i) log.append({i, 0});
    const auto a = log.view();
    EXPECT_EQ(a->chunks().size(), 2u);  // 8 sealed, 2 in the tail
    EXPECT_EQ(a->size(), 10u);
    // Unchanged: the same view object.
    EXPECT_EQ(log.view(), a);
    // A replacement of the last point leaves the sealed chunks shared.
    log.replace_last({9, 99});
    const auto b = log.view();
    EXPECT_NE(b, a);
    EXPECT_GT(b->version(), a->version());
    ASSERT_EQ(b->chunks().size(), 2u);
    EXPECT_EQ(b->chunks()[0], a->chunks()[0]);
    EXPECT_EQ(b->chunks()[1], a->chunks()[1]);
    EXPECT_EQ(a->back(), Point(9, 0));
    EXPECT_EQ(b->back(), Point(9, 99));
}

TEST(SeriesLog, LastPointIsReplaceableRightAfterAChunkFills) {
    // Exactly ChunkSize points, then ChunkSize + 1: the last point is never sealed.
    for (int n : {4, 5, 8, 9}) {
        SCOPED_TRACE(n);
        SmallLog log;
        for (int i = 0; i < n; ++i) log.append({i, 0});
        const auto before = log.view();
        log.replace_last({n - 1, 1});
        EXPECT_EQ(log.view()->back(), Point(n - 1, 1));
        EXPECT_EQ(before->back(), Point(n - 1, 0));
        EXPECT_EQ(log.view()->chunks().size(), static_cast<std::size_t>((n - 1) / 4));
    }
}

TEST(SeriesLog, EmptyLogRefusesAReplacementAndVersionsNeverRepeat) {
    SmallLog log;
    EXPECT_TRUE(log.view()->empty());
    EXPECT_THROW(log.replace_last({1, 1}), std::logic_error);
    std::vector<std::uint64_t> versions{log.version()};
    log.append({1, 1});
    versions.push_back(log.version());
    log.clear();
    versions.push_back(log.version());
    EXPECT_THROW(log.replace_last({1, 1}), std::logic_error);
    log.assign(std::vector<Point>{{1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 5}, {6, 6}});
    versions.push_back(log.version());
    EXPECT_EQ(log.size(), 6u);
    EXPECT_EQ(log.view()->chunks().size(), 1u);
    log.replace_last({6, 7});
    versions.push_back(log.version());
    EXPECT_EQ(log.view()->to_vector().back(), Point(6, 7));
    std::vector<std::uint64_t> sorted = versions;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end());
    EXPECT_TRUE(std::is_sorted(versions.begin(), versions.end()));
}

TEST(SeriesLog, ViewIteratorsWorkWithStandardAlgorithms) {
    SeriesLog<double, 3> log;
    for (int i = 0; i < 11; ++i) log.append(i * 10.0);
    const auto v = log.view();
    // Binary search over chunk boundaries, as a replay cursor lookup does.
    const auto it = std::lower_bound(v->begin(), v->end(), 65.0);
    EXPECT_EQ(it - v->begin(), 7);
    EXPECT_EQ(*it, 70.0);
    EXPECT_EQ(*(v->end() - 1), 100.0);
    EXPECT_THROW(v->at(11), std::out_of_range);
}

TEST(LiveHeatmap, ConsecutiveItemsShareOneStrikeAxis) {
    StrikeAxisPool pool;
    LiveHeatmapLog log;
    const std::vector<double> strikes{5900, 5905, 5910};
    for (int i = 0; i < 5; ++i) {
        log.append(make_heatmap_item(pool, 100.0 + i, 5905.5, strikes, {1.0 * i, 2.0, -3.0}, std::nullopt));
    }
    const auto v = log.view();
    for (const auto& item : *v) EXPECT_EQ(item.axis, v->front().axis);
    EXPECT_EQ(pool.size(), 1u);
    EXPECT_EQ(v->back().value_at(5905), 2.0);
    EXPECT_EQ(v->back().value_at(5915), std::nullopt);
    EXPECT_EQ(v->back().strike(2), 5910.0);
    EXPECT_EQ(v->back().value(0), 4.0);

    // A changed chain gets its own axis; going back to the old strikes reuses the old one.
    const std::vector<double> wider{5895, 5900, 5905, 5910};
    const auto a = pool.intern(strikes);
    const auto b = pool.intern(wider);
    EXPECT_NE(a, b);
    EXPECT_EQ(pool.intern(strikes), a);
    EXPECT_EQ(pool.size(), 2u);
}

// A file's items come with axes of their own: the pool takes them in without a copy, and one
// equal to a pooled axis is replaced by it.
TEST(LiveHeatmap, PoolSharesAnAxisBuiltElsewhere) {
    StrikeAxisPool pool;
    const auto outside = std::make_shared<const std::vector<double>>(std::vector<double>{5900, 5905});
    EXPECT_EQ(pool.share(outside), outside);
    EXPECT_EQ(pool.intern(std::vector<double>{5900, 5905}), outside);
    const auto twin = std::make_shared<const std::vector<double>>(*outside);
    EXPECT_EQ(pool.share(twin), outside);
    EXPECT_EQ(pool.size(), 1u);
    EXPECT_TRUE(pool.share(nullptr)->empty());
}

TEST(LiveHeatmap, PoolForgetsTheLeastRecentlyUsedAxis) {
    StrikeAxisPool pool;
    const std::vector<double> kept{1, 2, 3};
    const auto first = pool.intern(kept);
    for (std::size_t i = 0; i < StrikeAxisPool::MAX_AXES + 3; ++i) {
        const std::vector<double> other{static_cast<double>(100 + i)};
        pool.intern(other);
        EXPECT_EQ(pool.intern(kept), first) << i;  // used every time, so never evicted
    }
    EXPECT_EQ(pool.size(), StrikeAxisPool::MAX_AXES);
    // An evicted axis is still valid for the items holding it; a new intern makes a fresh one.
    const std::vector<double> evicted{100};
    EXPECT_EQ(*pool.intern(evicted), evicted);
}

TEST(LiveHeatmap, ItemRefusesValuesThatDoNotMatchItsStrikes) {
    StrikeAxisPool pool;
    const std::vector<double> strikes{1, 2};
    EXPECT_THROW(make_heatmap_item(pool, 0, 0, strikes, {1.0}, std::nullopt), std::invalid_argument);
    const auto item = make_heatmap_item(pool, 1.0, 2.0, strikes, {3.0, 4.0},
                                        LiveHeatmapLevels{std::nullopt, 5.0, std::nullopt});
    EXPECT_EQ(item.size(), 2u);
    ASSERT_TRUE(item.levels);
    EXPECT_EQ(item.levels->call_wall, 5.0);
    EXPECT_EQ(item.levels->zero_gamma, std::nullopt);
}

}  // namespace
}  // namespace pelko
