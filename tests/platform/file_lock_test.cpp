/*
 * Exercises FileLock within one process: which modes can be held together, how a blocked wait
 * ends, and how a failed open differs from a busy lock. A lock lasts as long as the object that
 * owns it, and a move passes that ownership on, so the scopes, moves and resets in these tests
 * decide when a file becomes free.
 */
#include "platform/file_lock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <memory>
#include <chrono>
#include <string>
#include <thread>

#include "support/program_folder.h"

namespace rostermark::platform {
namespace {

using Mode = FileLock::Mode;
using Wait = FileLock::Wait;

// Two opens of one lock file exclude each other as two processes would.
TEST(FileLock, ModesExcludeAsSharedAndExclusiveDo) {
  const testing::ProgramFolder folder(false);
  const std::string path = folder.Folder() + "/a.lock";
  struct Case {
    Mode first;
    Mode second;
    bool second_held;
  };
  for (const Case& c : {Case{Mode::kShared, Mode::kShared, true},
                        Case{Mode::kShared, Mode::kExclusive, false},
                        Case{Mode::kExclusive, Mode::kShared, false},
                        Case{Mode::kExclusive, Mode::kExclusive, false}}) {
    // Both locks are locals of the loop body, so each round starts with a free file. Wait::kNo
    // makes a conflict return at once; waiting here would block the thread on its own first lock.
    const FileLock first(path, c.first, Wait::kNo);
    ASSERT_TRUE(first.Held()) << first.Error();
    const FileLock second(path, c.second, Wait::kNo);
    EXPECT_EQ(second.Held(), c.second_held);
    EXPECT_EQ(second.Busy(), !c.second_held);
    EXPECT_FALSE(second.OpenFailed());
  }
  // Every lock above ended with its object: the file is free again.
  EXPECT_TRUE(FileLock(path, Mode::kExclusive, Wait::kNo).Held());
}

TEST(FileLock, AWaitingLockIsTakenWhenTheHolderLetsGo) {
  const testing::ProgramFolder folder(false);
  const std::string path = folder.Folder() + "/a.lock";
  auto holder = std::make_unique<FileLock>(path, Mode::kExclusive, Wait::kNo);
  ASSERT_TRUE(holder->Held());
  std::atomic<bool> taken = false;
  // The shared lock conflicts with the exclusive one, so the constructor blocks and the flag is
  // set only after it returns.
  std::thread waiter([&] {
    const FileLock lock(path, Mode::kShared, Wait::kYes);
    taken = lock.Held();
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_FALSE(taken);
  FileLock moved = std::move(*holder);  // a moved lock stays held
  EXPECT_TRUE(moved.Held());
  EXPECT_FALSE(holder->Held());
  // Destroying the moved-from object must not release the lock, which now belongs to the other
  // one.
  holder.reset();
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_FALSE(taken);
  // Assigning an empty lock releases the held one. It has to come before the join, which would
  // otherwise wait forever.
  moved = FileLock();
  waiter.join();
  EXPECT_TRUE(taken);
}

TEST(FileLock, AFileThatCannotBeOpenedIsNeitherHeldNorBusy) {
  const testing::ProgramFolder folder(false);
  // With kExisting the file is not created, and even Wait::kYes returns at once, since there is
  // nothing to wait for.
  const FileLock existing(folder.Folder() + "/missing.lock", Mode::kShared, Wait::kYes,
                          FileLock::Open::kExisting);
  EXPECT_TRUE(existing.OpenFailed());
  EXPECT_EQ(existing.Error(), ENOENT);
  EXPECT_FALSE(existing.Held());
  EXPECT_FALSE(existing.Busy());
  const FileLock no_folder(folder.Folder() + "/no/such/folder.lock", Mode::kExclusive, Wait::kNo);
  EXPECT_TRUE(no_folder.OpenFailed());
  EXPECT_FALSE(no_folder.Held());
}

}  // namespace
}  // namespace rostermark::platform
