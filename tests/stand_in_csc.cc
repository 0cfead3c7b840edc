// A stand-in for the .NET Framework's csc.exe, for the Windows tests: no .NET runs under
// Wine. Run with a "/out:FILE" argument it acts as the compiler: it reads the last
// argument, the C# source, and writes a copy of itself to FILE, or, when the source holds
// "#error" or cannot be read, reports a compile error on standard output (as csc.exe
// does) and exits with 1. Run without "/out:", as the program it built, it is a game:
// it waits until it is killed.
#include <windows.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

namespace {

void print(const std::wstring& text) {
  const int size = ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                         nullptr, 0, nullptr, nullptr);
  std::string utf8(static_cast<std::size_t>(size), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), utf8.data(),
                        size, nullptr, nullptr);
  DWORD written = 0;
  ::WriteFile(::GetStdHandle(STD_OUTPUT_HANDLE), utf8.data(), static_cast<DWORD>(utf8.size()),
              &written, nullptr);
}

int compile(const std::wstring& source, const std::wstring& out) {
  std::ifstream in(source.c_str(), std::ios::binary);
  if (!in) {
    print(L"error CS2001: Source file '" + source + L"' could not be found.\r\n");
    return 1;
  }
  const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  if (text.find("#error") != std::string::npos) {
    print(source + L"(1,8): error CS1029: #error: 'stand-in compile error'\r\n");
    return 1;
  }
  wchar_t self[MAX_PATH];
  const DWORD length = ::GetModuleFileNameW(nullptr, self, MAX_PATH);
  if (length == 0 || length == MAX_PATH || !::CopyFileW(self, out.c_str(), FALSE)) {
    print(L"error CS0016: Could not write to output file '" + out + L"'\r\n");
    return 1;
  }
  return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  constexpr std::wstring_view kOut = L"/out:";
  for (int i = 1; i < argc; ++i) {
    const std::wstring_view argument = argv[i];
    if (argument.starts_with(kOut) && argc > i + 1) {
      return compile(argv[argc - 1], std::wstring(argument.substr(kOut.size())));
    }
  }
  ::Sleep(INFINITE);
  return 0;
}
