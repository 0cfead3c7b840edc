#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/files.h"
#include "platform/instance_lock.h"
#include "platform/random.h"
#include "tests/test_support.h"

namespace spindrel {
namespace {

TEST(InstanceLock, OneHolderAtATimeWhoseNoteOthersRead) {
  testing::TempDir root;
  const std::string path = root / "browser-window.lock";
  Result<std::unique_ptr<platform::InstanceLock>> first = platform::try_lock_instance(path);
  ASSERT_TRUE(first.ok()) << first.message();
  ASSERT_NE(*first, nullptr);
  EXPECT_EQ(*platform::read_instance_note(path), "");

  // Another open of the file (as another process makes) finds it held, and reads the note.
  Result<std::unique_ptr<platform::InstanceLock>> second = platform::try_lock_instance(path);
  ASSERT_TRUE(second.ok()) << second.message();
  EXPECT_EQ(*second, nullptr);
  ASSERT_TRUE((*first)->write_note("4242\n").ok());
  EXPECT_EQ(*platform::read_instance_note(path), "4242\n");
  ASSERT_TRUE((*first)->write_note("7\n").ok());  // a shorter note leaves nothing behind
  EXPECT_EQ(*platform::read_instance_note(path), "7\n");

  first->reset();
  Result<std::unique_ptr<platform::InstanceLock>> third = platform::try_lock_instance(path);
  ASSERT_TRUE(third.ok()) << third.message();
  EXPECT_NE(*third, nullptr);
}

TEST(InstanceLock, AFileThatCannotBeMadeIsNamed) {
  testing::TempDir root;
  const std::string path = platform::join_path(root / "missing folder", "browser-window.lock");
  Result<std::unique_ptr<platform::InstanceLock>> lock = platform::try_lock_instance(path);
  ASSERT_FALSE(lock.ok());
  EXPECT_NE(lock.message().find(path), std::string::npos) << lock.message();
  Result<std::string> note = platform::read_instance_note(path);
  ASSERT_FALSE(note.ok());
  EXPECT_NE(note.message().find(path), std::string::npos) << note.message();
}

TEST(RandomBytes, GivesAsManyAsAskedAndNeverTheSameTwice) {
  Result<std::string> first = platform::random_bytes(32);
  Result<std::string> second = platform::random_bytes(32);
  ASSERT_TRUE(first.ok() && second.ok());
  EXPECT_EQ(first->size(), 32u);
  EXPECT_NE(*first, *second);
  EXPECT_NE(*first, std::string(32, '\0'));
  EXPECT_EQ(platform::random_bytes(0)->size(), 0u);
}

}  // namespace
}  // namespace spindrel
