#include "platform/process_liveness.h"

#include "platform/win32_win.h"

namespace spindrel::platform {

ProcessId own_process_id() { return ::GetCurrentProcessId(); }

bool process_exists(ProcessId pid) {
  if (pid < 0 || pid > static_cast<ProcessId>(MAXDWORD)) return false;
  UniqueHandle process(::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION | SYNCHRONIZE, FALSE, static_cast<DWORD>(pid)));
  // An identifier that names no process is "invalid"; a refusal means one exists.
  if (!process.valid()) return ::GetLastError() != ERROR_INVALID_PARAMETER;
  // A process that has ended lives on as an object while handles to it stay open.
  return ::WaitForSingleObject(process.get(), 0) != WAIT_OBJECT_0;
}

}  // namespace spindrel::platform
