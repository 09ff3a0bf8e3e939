# Compiles and links the Win32 platform services with mingw-w64, so they cannot
# rot on a Linux-only CI. Runs the result under wine when wine is installed.
# cmake -DCXX=... -DSOURCE_DIR=... -DOUT_DIR=... -P mingw_build.cmake
if(NOT CXX)
  message(FATAL_ERROR "x86_64-w64-mingw32-g++-posix not found: install g++-mingw-w64-x86-64-posix (scripts/setup.sh)")
endif()
file(GLOB _win32 ${SOURCE_DIR}/src/platform/win32/*.cpp)
set(_sources ${_win32}
  ${SOURCE_DIR}/src/platform/system_error.cpp
  ${SOURCE_DIR}/src/platform/drives.cpp
  ${SOURCE_DIR}/src/platform/platform.cpp
  ${SOURCE_DIR}/src/platform/registry.cpp
  ${SOURCE_DIR}/tests/platform/win32_smoke.cpp)
file(MAKE_DIRECTORY ${OUT_DIR})
execute_process(
  COMMAND ${CXX} -std=c++20 -O0 -Wall -Wextra -Wpedantic -Werror -I${SOURCE_DIR}/src ${_sources}
          -static -luser32 -ladvapi32 -o ${OUT_DIR}/win32_smoke.exe
  RESULT_VARIABLE _rc)
if(NOT _rc EQUAL 0)
  message(FATAL_ERROR "the Win32 platform services do not build with mingw-w64")
endif()
find_program(_wine NAMES wine64 wine)
if(_wine)
  execute_process(COMMAND ${_wine} ${OUT_DIR}/win32_smoke.exe RESULT_VARIABLE _run TIMEOUT 120)
  if(NOT _run EQUAL 0)
    message(FATAL_ERROR "win32_smoke.exe failed under wine: ${_run}")
  endif()
endif()
