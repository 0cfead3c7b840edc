#pragma once

#include <memory>

namespace spindrel::platform {

// Placeholder: the owning change replaces this with the real interface.
class ProcessFacility {
 public:
  virtual ~ProcessFacility() = default;
};

// This system's implementation.
std::unique_ptr<ProcessFacility> make_process_facility();

}  // namespace spindrel::platform
