// A copy from a mapping of a file that another program cuts shorter ends with false
// instead of stopping the process; a bus error outside such a copy still stops it.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <string>

#include "platform/mapping_copy_linux.h"
#include "platform/unique_fd_linux.h"
#include "tests/test_support.h"

namespace spindrel::platform {
namespace {

constexpr std::size_t kPage = 4096;

// A file of four pages of `x`, mapped whole and then cut to one page, as an editor that
// rewrites a file in place may do while a launcher reads it.
struct CutFile {
  CutFile() {
    path = folder / "games.json";
    testing::write_file(path, std::string(4 * kPage, 'x'));
    UniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    mapping = static_cast<const char*>(::mmap(nullptr, 4 * kPage, PROT_READ, MAP_PRIVATE, file.get(), 0));
    EXPECT_NE(mapping, MAP_FAILED);
    EXPECT_EQ(::truncate(path.c_str(), kPage), 0);
  }
  ~CutFile() { ::munmap(const_cast<char*>(mapping), 4 * kPage); }

  testing::TempDir folder;
  std::string path;
  const char* mapping = nullptr;
};

TEST(MappingCopy, AFileCutShorterEndsTheCopyNotTheProcess) {
  CutFile cut;
  std::string to(4 * kPage, '\0');
  EXPECT_FALSE(copy_from_file_mapping(to.data(), cut.mapping, 4 * kPage));
  // Again, and on what is still there: each copy stands on its own.
  EXPECT_FALSE(copy_from_file_mapping(to.data(), cut.mapping, 2 * kPage));
  ASSERT_TRUE(copy_from_file_mapping(to.data(), cut.mapping, kPage));
  EXPECT_EQ(to.substr(0, kPage), std::string(kPage, 'x'));
}

TEST(MappingCopyDeathTest, ABusErrorOutsideACopyStopsTheProcess) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  CutFile cut;
  std::string to(kPage, '\0');
  ASSERT_TRUE(copy_from_file_mapping(to.data(), cut.mapping, kPage));  // the handler is in place
  EXPECT_EXIT(
      {
        volatile char past_the_end = cut.mapping[2 * kPage];
        (void)past_the_end;
      },
      ::testing::KilledBySignal(SIGBUS), "");
}

}  // namespace
}  // namespace spindrel::platform
