/*
 * Checks that a charm projection is cut into one heatmap item per epoch, and that one without a
 * fitting matrix gives none.
 */
#include <gtest/gtest.h>

#include "managers/charm_projection_items.h"

namespace pelko {
namespace {

TEST(CharmProjectionItems, OneItemPerColumnOnOneSharedAxis) {
    CharmProjection p;
    p.epochs = {100.0, 400.0};
    p.spot = 6005.0;
    p.grid = {6000.0, 6005.0, 6010.0};
    // Two rows of three, stored row after row, so the second epoch takes 4, 5, 6.
    p.matrix = CharmMatrix{2, 3, {1, 2, 3, 4, 5, 6}};
    const std::vector<LiveHeatmapItem> items = charm_projection_items(p);
    ASSERT_EQ(items.size(), 2u);
    // Compares pointers: both items hold the same axis object.
    EXPECT_EQ(items[0].axis, items[1].axis);
    EXPECT_EQ(*items[0].axis, p.grid);
    EXPECT_EQ(*items[1].values, (std::vector<double>{4, 5, 6}));
    EXPECT_EQ(items[1].epoch, 400.0);
    EXPECT_EQ(items[1].spot, 6005.0);
    EXPECT_FALSE(items[0].levels.has_value());

    p.matrix.cols = 2;  // a matrix that does not fit the grids is no surface
    EXPECT_TRUE(charm_projection_items(p).empty());
    EXPECT_TRUE(charm_projection_items(CharmProjection{}).empty());
}

}  // namespace
}  // namespace pelko
