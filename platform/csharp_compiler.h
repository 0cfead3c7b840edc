#pragma once

#include <memory>

namespace spindrel::platform {

// Placeholder: the owning change replaces this with the real interface.
class CSharpCompiler {
 public:
  virtual ~CSharpCompiler() = default;
};

// This system's implementation.
std::unique_ptr<CSharpCompiler> make_csharp_compiler();

}  // namespace spindrel::platform
