# Cross-builds the Windows program (x86-64) on Debian with mingw-w64 and tests it under Wine:
#   cmake -S . -B build-win -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-mingw64.cmake
# The posix thread model is the one with std::mutex, std::thread and friends; the default
# x86_64-w64-mingw32-g++ (win32 model) has none of them.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(SPINDREL_MINGW x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${SPINDREL_MINGW}-gcc-posix)
set(CMAKE_CXX_COMPILER ${SPINDREL_MINGW}-g++-posix)
set(CMAKE_RC_COMPILER ${SPINDREL_MINGW}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${SPINDREL_MINGW})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Static runtime: the programs import only the system's DLLs, nothing needs to ship beside
# them (otherwise libstdc++-6.dll, libgcc_s_seh-1.dll and libwinpthread-1.dll would).
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static")

# Test programs run under Wine; ctest and gtest_discover_tests put this in front of them.
find_program(SPINDREL_WINE wine REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR ${SPINDREL_WINE})
