#pragma once

#include <cstddef>

namespace spindrel::platform {

// Copies `size` bytes from `from`, which lies in a mapping of a file, to `to`. When the
// file is cut shorter than the bytes copied while they are copied, a read of the mapping
// past its new end would stop the process (SIGBUS): the copy then ends there instead and
// gives false, and what `to` holds is not to be used. Any thread may copy at any time.
bool copy_from_file_mapping(char* to, const char* from, std::size_t size);

}  // namespace spindrel::platform
