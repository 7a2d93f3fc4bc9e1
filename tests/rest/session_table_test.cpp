#include "rest/session_table.h"

#include <gtest/gtest.h>

#include <list>
#include <map>
#include <random>

#include "auth/client_id_check.h"
#include "methods/server_monitor.h"
#include "support/test_env.h"

namespace rostermark {
namespace {

using rest::SessionTable;
using Clock = SessionTable::Clock;

// The same operations on a plain model (a map and a list in order of use): the table must agree
// after every step, through growth, many collisions and the moving back of slots on each end.
TEST(SessionTable, AgreesWithAPlainModelThroughRandomOperations) {
  testing::TestEnv env;
  const ClientIdKeys keys(env, env.Now());
  SessionTable table;
  std::list<std::uint64_t> model_order;  // least recently used first
  std::map<std::uint64_t, std::pair<std::list<std::uint64_t>::iterator, Clock::time_point>> model;
  std::mt19937_64 random(12345);
  Clock::time_point now;
  // Keys of one shard (the same remainder by 64) from a small range, so that keys come back.
  const auto draw_key = [&] { return (random() % 4000) * 64 + 7; };
  for (int step = 0; step < 300000; ++step) {
    now += std::chrono::milliseconds(1);
    const std::uint64_t key = draw_key();
    // Add more often than end while small, and less often while large: the size wanders.
    const auto bias = model.size() < 1500 ? 6 : 3;
    const auto op = random() % 10;
    if (op < static_cast<unsigned>(bias)) {
      const bool added = table.Add(key, now, std::make_shared<TServerMonitor>(env, keys, std::vector<std::string>{}));
      ASSERT_EQ(added, model.count(key) == 0) << "step " << step;
      if (added) {
        model_order.push_back(key);
        model[key] = {std::prev(model_order.end()), now};
      }
    } else if (op < 8) {
      const SessionTable::Entry* entry = table.Use(key, now);
      const auto it = model.find(key);
      ASSERT_EQ(entry != nullptr, it != model.end()) << "step " << step;
      if (entry != nullptr) {
        EXPECT_EQ(entry->key, key);
        EXPECT_EQ(entry->last_used, now);
        model_order.splice(model_order.end(), model_order, it->second.first);
        it->second.second = now;
      }
    } else if (!model.empty()) {
      table.EndOldest();
      model.erase(model_order.front());
      model_order.pop_front();
    }
    ASSERT_EQ(table.Size(), model.size()) << "step " << step;
    const SessionTable::Entry* oldest = table.Oldest();
    ASSERT_EQ(oldest != nullptr, !model.empty());
    if (oldest != nullptr) {
      ASSERT_EQ(oldest->key, model_order.front()) << "step " << step;
      ASSERT_EQ(oldest->last_used, model[oldest->key].second);
    }
  }
  // Every key left is found, in the model's order of use.
  while (!model_order.empty()) {
    ASSERT_EQ(table.Oldest()->key, model_order.front());
    table.EndOldest();
    model_order.pop_front();
  }
  EXPECT_EQ(table.Oldest(), nullptr);
  EXPECT_EQ(table.Size(), 0u);
}

TEST(SessionTable, EndingOrClearingLetsTheMonitorGoAndTheTableServesOn) {
  testing::TestEnv env;
  const ClientIdKeys keys(env, env.Now());
  SessionTable table;
  const auto kept = std::make_shared<TServerMonitor>(env, keys, std::vector<std::string>{});
  const auto ended = std::make_shared<TServerMonitor>(env, keys, std::vector<std::string>{});
  ASSERT_TRUE(table.Add(1, Clock::time_point{}, ended));
  ASSERT_TRUE(table.Add(2, Clock::time_point{}, kept));
  EXPECT_EQ(ended.use_count(), 2);
  table.EndOldest();
  EXPECT_EQ(ended.use_count(), 1);
  EXPECT_EQ(table.Use(1, Clock::time_point{}), nullptr);
  ASSERT_NE(table.Use(2, Clock::time_point{}), nullptr);
  EXPECT_EQ(table.Use(2, Clock::time_point{})->monitor, kept);
  table.Clear();
  EXPECT_EQ(kept.use_count(), 1);
  EXPECT_EQ(table.Size(), 0u);
  EXPECT_TRUE(table.Add(2, Clock::time_point{}, kept));
  EXPECT_EQ(table.Oldest()->key, 2u);
}

}  // namespace
}  // namespace rostermark
