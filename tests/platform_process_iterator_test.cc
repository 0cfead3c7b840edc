#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/process_iterator.h"

namespace spindrel::platform {
namespace {

// A source that plays back a fixed sequence of steps.
class ScriptedSource final : public ProcessEntrySource {
 public:
  explicit ScriptedSource(std::vector<Result<EntryStatus>> steps) : steps_(std::move(steps)) {}

  Result<EntryStatus> next_entry(ProcessEntry& entry) override {
    ++calls;
    if (next_ == steps_.size()) return EntryStatus::end;
    entry = ProcessEntry{static_cast<ProcessId>(next_), "p" + std::to_string(next_)};
    return steps_[next_++];
  }

  // Process 5 has ended by the time it is confirmed.
  Result<EntryStatus> confirm(const ProcessEntry& entry) override {
    confirmed.push_back(entry.name);
    return entry.pid == 5 ? EntryStatus::gone : EntryStatus::found;
  }

  int calls = 0;
  std::vector<std::string> confirmed;

 private:
  std::vector<Result<EntryStatus>> steps_;
  std::size_t next_ = 0;
};

TEST(ProcessIterator, SkipsGoneAndRefusedAndStopsAtAFailure) {
  auto source = std::make_unique<ScriptedSource>(std::vector<Result<EntryStatus>>{
      EntryStatus::found, EntryStatus::gone, EntryStatus::refused, EntryStatus::found,
      Error{"listing broke"}, EntryStatus::found});
  ScriptedSource* script = source.get();
  ProcessIterator iterator(std::move(source));

  std::vector<std::string> seen;
  while (const ProcessEntry* entry = iterator.next()) seen.push_back(entry->name);
  EXPECT_EQ(seen, (std::vector<std::string>{"p0", "p3"}));
  ASSERT_FALSE(iterator.status().ok());
  EXPECT_EQ(iterator.status().message(), "listing broke");

  // Over is over: the source is not asked again.
  int calls = script->calls;
  EXPECT_EQ(iterator.next(), nullptr);
  EXPECT_EQ(script->calls, calls);
}

TEST(ProcessIterator, ConfirmsOnlyWantedProcessesAndGivesThoseThatStillRun) {
  auto source = std::make_unique<ScriptedSource>(std::vector<Result<EntryStatus>>(
      7, EntryStatus::found));
  ScriptedSource* script = source.get();
  ProcessIterator iterator(std::move(source), [](const std::string& name) { return name != "p2" && name != "p4"; });

  std::vector<std::string> seen;
  while (const ProcessEntry* entry = iterator.next()) seen.push_back(entry->name);
  EXPECT_EQ(seen, (std::vector<std::string>{"p0", "p1", "p3", "p6"}));
  EXPECT_EQ(script->confirmed, (std::vector<std::string>{"p0", "p1", "p3", "p5", "p6"}));
  EXPECT_TRUE(iterator.status().ok());
}

}  // namespace
}  // namespace spindrel::platform
