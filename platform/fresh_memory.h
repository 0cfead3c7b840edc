#pragma once

#include <cstddef>

namespace spindrel::platform {

// Readies the fresh memory [data, data + size), which is about to be filled from start to
// end (the buffer of a text of megabytes), so that filling it does not stop at every page
// for the system to map it: where the system can, its pages are mapped at once, and in
// large pages. Only a hint: memory it cannot ready works as before, at the old cost.
void prepare_fresh_memory(char* data, std::size_t size);

}  // namespace spindrel::platform
