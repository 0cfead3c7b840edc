#include "platform/csharp_compiler.h"

namespace spindrel::platform {

std::unique_ptr<CSharpCompiler> make_csharp_compiler() { return std::make_unique<CSharpCompiler>(); }

}  // namespace spindrel::platform
