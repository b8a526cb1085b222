// The shared-storage grid: copies share cells, a write through a shared grid copies first so every
// other holder keeps what it had, and rows grow in place while the storage is the grid's alone.
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "gui/charts/grid2d.h"

namespace pelko {
namespace {

TEST(Grid2D, CopiesShareAndWritesCopyFirst) {
    Grid2D<double> a = Grid2D<double>::from_rows({{1, 2, 3}, {4, 5, 6}});
    ASSERT_EQ(a.rows(), 2u);
    ASSERT_EQ(a.cols(), 3u);
    EXPECT_EQ(a(1, 2), 6.0);
    EXPECT_EQ(a.row(1)[0], 4.0);

    const Grid2D<double> held = a;  // a reader (a job) holds the grid
    EXPECT_TRUE(held.shares_storage_with(a));
    EXPECT_EQ(a.use_count(), 2);

    a.mutable_row(0)[0] = 9.0;
    EXPECT_FALSE(held.shares_storage_with(a));
    EXPECT_EQ(held(0, 0), 1.0);  // the holder's cells never change
    EXPECT_EQ(a(0, 0), 9.0);
    EXPECT_EQ(a(1, 2), 6.0);

    // Alone, a write stays in place.
    const double* before = a.data();
    a.mutable_data()[1] = 7.0;
    EXPECT_EQ(a.data(), before);

    const Grid2D<double> deep = a.clone();
    EXPECT_FALSE(deep.shares_storage_with(a));
    EXPECT_EQ(std::vector<double>(deep.values().begin(), deep.values().end()),
              std::vector<double>(a.values().begin(), a.values().end()));
}

TEST(Grid2D, RowsAppendInPlaceUnlessShared) {
    Grid2D<float> g;
    EXPECT_TRUE(g.empty());
    g.reserve_rows(4);
    const std::vector<float> r0{1, 2}, r1{3, 4}, r2{5, 6};
    g.append_row(r0);
    const float* storage = g.data();
    g.append_row(r1);
    EXPECT_EQ(g.data(), storage);  // room was reserved
    EXPECT_EQ(g.rows(), 2u);
    EXPECT_EQ(g(1, 1), 4.0f);

    const Grid2D<float> held = g;
    g.append_row(r2);
    EXPECT_NE(g.data(), storage);  // shared: the append copied
    EXPECT_EQ(held.rows(), 2u);
    EXPECT_EQ(g.rows(), 3u);
    EXPECT_EQ(g(2, 0), 5.0f);
    EXPECT_GE(g.capacity_rows(), 3u);

    g.truncate_rows(1);  // a shorter logical count keeps the storage
    EXPECT_EQ(g.rows(), 1u);
    EXPECT_EQ(g(0, 1), 2.0f);
    EXPECT_THROW(g.append_row(std::vector<float>{1, 2, 3}), std::invalid_argument);
    EXPECT_THROW((Grid2D<int>::from_rows({{1, 2}, {3}})), std::invalid_argument);
}

TEST(Grid2D, StorageOutlivesTheGrid) {
    std::shared_ptr<const std::uint32_t[]> kept;
    {
        Grid2D<std::uint32_t> pixels(2, 2, 0xFF112233u);
        kept = pixels.storage();
    }
    EXPECT_EQ(kept[3], 0xFF112233u);
}

}  // namespace
}  // namespace pelko
