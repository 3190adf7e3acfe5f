// The grid of characters by code point and place that both duplicate passes
// search: every item within a query's reach is handed out, once, each chain
// in rising order; and small print spread over a page is handed out a few
// items per query, not a whole cell's crowd.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <set>
#include <vector>

#include "content/glyph_cell_grid.h"

using namespace ZelExtract;

namespace {

struct Item {
  int32_t cp;
  float x, y;
  float size;
};

// Whether the grid must hand out `item` to a query at (x, y): same code
// point and within the reach of the item's level.
template <class ReachOf>
bool within_reach(const ZelGlyphCellGrid& grid, const Item& item, int32_t cp, double x, double y, ReachOf reach_of) {
  if (item.cp != cp) return false;
  const int level = glyph_level(item.size);
  const double reach = reach_of(grid.largest[static_cast<size_t>(level - kFinestGlyphLevel)]);
  return std::fabs(item.x - x) <= reach && std::fabs(item.y - y) <= reach;
}

// The items a query hands out, checking that none comes twice.
std::set<uint32_t> visited(const ZelGlyphCellGrid& grid, const ZelCellQuery& query, int32_t cp) {
  std::set<uint32_t> seen;
  visit_cell_query(grid, query, cp, [&](uint32_t id) {
    EXPECT_TRUE(seen.insert(id).second) << "item " << id << " handed out twice";
    return true;
  });
  return seen;
}

// Items placed in rising number order; those without a cell are left out.
ZelGlyphCellGrid grid_of(const std::vector<Item>& items, std::vector<bool>* placed = nullptr) {
  ZelGlyphCellGrid grid;
  for (size_t i = 0; i < items.size(); ++i) {
    const bool added = add_to_cell_grid(grid, static_cast<uint32_t>(i), items[i].cp, items[i].x, items[i].y,
                                        items[i].size);
    if (placed) placed->push_back(added);
  }
  return grid;
}

}  // namespace

TEST(GlyphCellGrid, LevelsFollowTheSize) {
  const struct {
    float size;
    int level;
  } cases[] = {
      {1.f, 0},      {3.99f, 0},   {4.f, 1},     {10.f, 1},    {15.99f, 1},   {16.f, 2},
      {0.5f, -1},    {0.25f, -1},  {0.2f, -2},   {0.02f, -3},  {1e-9f, -15},  {1e-30f, kFinestGlyphLevel},
      {1e-44f, kFinestGlyphLevel},  {3e38f, kCoarsestGlyphLevel},
      {0.f, kCoarseGlyphLevel},     {-1.f, kCoarseGlyphLevel},
      {std::numeric_limits<float>::infinity(), kCoarseGlyphLevel},
      {std::numeric_limits<float>::quiet_NaN(), kCoarseGlyphLevel},
  };
  for (const auto& c : cases) EXPECT_EQ(glyph_level(c.size), c.level) << c.size;
}

TEST(GlyphCellGrid, EveryItemWithinReachIsHandedOutOnce) {
  // Items of every kind of size around a few spots, and queries of reaches
  // from a tenth of the smallest size to past the coarse cells.
  const float sizes[] = {0.02f, 0.05f, 0.3f, 1.f, 10.f, 12.f, 600.f, 5000.f, 1e-30f, 0.f, -1.f,
                         std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()};
  const double spots[] = {0.0, 16.0, 15.999, 100.0, 100.5, -31.9, 72.25, 1e9, 2e10};
  int answered = 0;
  for (unsigned seed = 1; seed <= 60; ++seed) {
    std::mt19937 rng(seed);
    auto pick = [&](size_t n) { return static_cast<size_t>(std::uniform_int_distribution<size_t>(0, n - 1)(rng)); };
    auto jitter = [&](double scale) { return std::uniform_real_distribution<double>(-scale, scale)(rng); };
    std::vector<Item> items;
    const size_t count = 50 + pick(2000);
    for (size_t i = 0; i < count; ++i) {
      const float size = sizes[pick(std::size(sizes))];
      const double scale = std::isfinite(size) && size > 0 ? std::min(3.0 * size, 50.0) : 5.0;
      items.push_back({static_cast<int32_t>(0x41 + pick(3)), static_cast<float>(spots[pick(std::size(spots))] + jitter(scale)),
                       static_cast<float>(spots[pick(std::size(spots))] + jitter(scale)), size});
    }
    // Items are added one by one with queries between them, so levels are
    // chained in coarse cells part way through.
    ZelGlyphCellGrid grid;
    std::vector<bool> placed;
    for (size_t added = 0; added < items.size(); ++added) {
      const Item& item = items[added];
      placed.push_back(add_to_cell_grid(grid, static_cast<uint32_t>(added), item.cp, item.x, item.y, item.size));
      if (pick(6) != 0) continue;
      const Item& near = items[pick(added + 1)];
      const double x = near.x + jitter(1.0), y = near.y + jitter(1.0);
      const int32_t cp = static_cast<int32_t>(0x41 + pick(3));
      const float query_size = sizes[pick(8)];
      const bool by_largest = pick(2) == 0;  // the removal's reach grows with each level's largest size
      auto reach_of = [&](float largest) {
        return 0.1001 * static_cast<double>(by_largest ? std::max(query_size, largest) : query_size) + 1e-30;
      };
      ZelCellQuery query;
      if (!plan_cell_query(grid, x, y, reach_of, query)) continue;
      ++answered;
      const std::set<uint32_t> got = visited(grid, query, cp);
      for (size_t i = 0; i <= added; ++i) {
        if (!placed[i]) {
          EXPECT_EQ(got.count(static_cast<uint32_t>(i)), 0u);
          continue;
        }
        if (!within_reach(grid, items[i], cp, x, y, reach_of)) continue;
        ASSERT_EQ(got.count(static_cast<uint32_t>(i)), 1u)
            << "seed " << seed << " item " << i << " size " << items[i].size << " query size " << query_size;
      }
      for (const uint32_t id : got) EXPECT_EQ(items[id].cp, cp);
    }
  }
  EXPECT_GT(answered, 3000);
}

TEST(GlyphCellGrid, ChainsRunInRisingOrder) {
  // Five hundred items in one cell of their level and one coarse cell,
  // with items of another code point between them: a query inside the cell
  // walks one chain, in the order the items were added; a visitor that
  // says stop ends it.
  std::vector<Item> items;
  for (int i = 0; i < 1000; ++i)
    items.push_back({i % 2 ? 0x41 : 0x42, 100.f + 0.01f * static_cast<float>(i % 7), 200.f + 0.01f * static_cast<float>(i % 5), 0.5f});
  ZelGlyphCellGrid grid = grid_of(items);
  for (const double reach : {0.001, 40.0}) {  // own cells, then coarse ones
    ZelCellQuery query;
    ASSERT_TRUE(plan_cell_query(grid, 100.03, 200.02, [reach](float) { return reach; }, query));
    ASSERT_EQ(query.count, 1);
    EXPECT_EQ(query.ranges[0].tier & 1, reach > 1 ? 1 : 0);
    std::vector<uint32_t> order;
    visit_cell_query(grid, query, 0x41, [&](uint32_t id) {
      order.push_back(id);
      return true;
    });
    ASSERT_EQ(order.size(), 500u) << reach;
    EXPECT_TRUE(std::is_sorted(order.begin(), order.end())) << reach;
    size_t walked = 0;
    visit_cell_query(grid, query, 0x41, [&](uint32_t id) { return ++walked < 3 && id < 1000; });
    EXPECT_EQ(walked, 3u) << reach;
  }
  // Items added once the level is chained in coarse cells join those chains.
  for (uint32_t id = 1000; id < 1100; ++id) add_to_cell_grid(grid, id, 0x41, 100.05f, 200.01f, 0.5f);
  ZelCellQuery query;
  ASSERT_TRUE(plan_cell_query(grid, 100.03, 200.02, [](float) { return 40.0; }, query));
  std::vector<uint32_t> order;
  visit_cell_query(grid, query, 0x41, [&](uint32_t id) {
    order.push_back(id);
    return true;
  });
  ASSERT_EQ(order.size(), 600u);
  EXPECT_TRUE(std::is_sorted(order.begin(), order.end()));
}

TEST(GlyphCellGrid, SmallPrintIsHandedOutAFewItemsAtATime) {
  // Sixty thousand characters of four code points at 0.05 points, as a long
  // insertion fitted to a small box sets them: 0.55 of their size apart on
  // lines 1.2 of it apart, all inside one 16-unit cell of the old grid.
  std::vector<Item> items;
  const float size = 0.05f;
  for (int i = 0; i < 60000; ++i) {
    const int column = i % 400, row = i / 400;
    items.push_back({static_cast<int32_t>(0x61 + i % 4), 1.f + 0.55f * size * static_cast<float>(column),
                     1.f + 1.2f * size * static_cast<float>(row), size});
  }
  ZelGlyphCellGrid grid = grid_of(items);
  size_t most = 0;
  for (size_t i = 0; i < items.size(); i += 7) {
    ZelCellQuery query;
    const double reach = 0.1001 * size + 1e-30;
    ASSERT_TRUE(plan_cell_query(grid, items[i].x, items[i].y, [reach](float) { return reach; }, query));
    const std::set<uint32_t> got = visited(grid, query, items[i].cp);
    ASSERT_EQ(got.count(static_cast<uint32_t>(i)), 1u);
    most = std::max(most, got.size());
  }
  EXPECT_LE(most, 16u);

  // A 20-point glyph over the small print reaches across hundreds of its
  // cells: its query walks the level's coarse cells and still finds every
  // item within reach.
  ZelCellQuery wide;
  ASSERT_TRUE(plan_cell_query(grid, 3.0, 3.0, [](float) { return 2.002; }, wide));
  ASSERT_EQ(wide.count, 1);
  EXPECT_EQ(wide.ranges[0].tier & 1, 1);
  const std::set<uint32_t> got = visited(grid, wide, 0x61);
  size_t within = 0;
  for (size_t i = 0; i < items.size(); ++i) {
    if (items[i].cp != 0x61 || std::fabs(items[i].x - 3.0) > 2.002 || std::fabs(items[i].y - 3.0) > 2.002) continue;
    ++within;
    ASSERT_EQ(got.count(static_cast<uint32_t>(i)), 1u) << i;
  }
  EXPECT_GT(within, 1000u);
}

TEST(GlyphCellGrid, QueriesItCannotAnswerAreRefused) {
  ZelGlyphCellGrid grid = grid_of({{0x41, 10.f, 10.f, 10.f}, {0x41, 10.f, 10.f, 0.001f}});
  ZelCellQuery query;
  auto reach = [](double r) { return [r](float) { return r; }; };
  EXPECT_TRUE(plan_cell_query(grid, 10.0, 10.0, reach(1.0), query));
  EXPECT_FALSE(plan_cell_query(grid, 10.0, 10.0, reach(std::numeric_limits<double>::infinity()), query));
  EXPECT_FALSE(plan_cell_query(grid, 10.0, 10.0, reach(std::numeric_limits<double>::quiet_NaN()), query));
  EXPECT_FALSE(plan_cell_query(grid, 10.0, 10.0, reach(-1.0), query));
  EXPECT_FALSE(plan_cell_query(grid, 2e9, 10.0, reach(1.0), query));
  // Wider than 64 coarse cells.
  EXPECT_FALSE(plan_cell_query(grid, 10.0, 10.0, reach(100.0), query));
  // An empty grid refuses what would reach past the places that have cells.
  ZelGlyphCellGrid empty;
  EXPECT_TRUE(plan_cell_query(empty, 10.0, 10.0, reach(1.0), query));
  EXPECT_EQ(query.count, 0);
  EXPECT_FALSE(plan_cell_query(empty, 10.0, 10.0, reach(1e30), query));
  // A place beyond the grid limit gets no cell.
  ZelGlyphCellGrid grid2;
  EXPECT_FALSE(add_to_cell_grid(grid2, 0, 0x41, 1e11f, 0.f, 10.f));
  EXPECT_FALSE(add_to_cell_grid(grid2, 0, 0x41, std::numeric_limits<float>::quiet_NaN(), 0.f, 10.f));
  EXPECT_TRUE(add_to_cell_grid(grid2, 0, 0x41, 9e9f, -9e9f, 1e-30f));
}
