#include "platform/process_iterator.h"

#include <utility>

namespace spindrel::platform {

ProcessIterator::ProcessIterator(std::unique_ptr<ProcessEntrySource> source, NameFilter wanted)
    : source_(std::move(source)), wanted_(std::move(wanted)) {}

const ProcessEntry* ProcessIterator::next() {
  while (!over_) {
    Result<EntryStatus> step = examine_next();
    if (!step) {
      status_ = step.error();
      over_ = true;
    } else if (*step == EntryStatus::found) {
      return &entry_;
    } else if (*step == EntryStatus::end) {
      over_ = true;
    }
  }
  return nullptr;
}

Result<EntryStatus> ProcessIterator::examine_next() {
  Result<EntryStatus> step = source_->next_entry(entry_);
  if (!step || *step != EntryStatus::found) return step;
  // An unwanted process is passed over like one that has gone, unexamined.
  if (wanted_ && !wanted_(entry_.name)) return EntryStatus::gone;
  return source_->confirm(entry_);
}

}  // namespace spindrel::platform
