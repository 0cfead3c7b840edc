#include "platform/process_facility.h"

namespace spindrel::platform {

std::unique_ptr<ProcessFacility> make_process_facility() { return std::make_unique<ProcessFacility>(); }

}  // namespace spindrel::platform
