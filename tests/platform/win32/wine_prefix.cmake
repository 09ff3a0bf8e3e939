# Makes the build's own wine prefix, once: a private WINEPREFIX, no graphics
# driver (windows exist without an X server), and no crash debugger, so a
# program that crashes ends at once instead of waiting in winedbg. Removing the
# AeDebug Debugger value is not enough: wine then starts winedbg all the same,
# so winedbg is switched off as well.
# cmake -DWINE=... -DMINGW=... -DPREFIX=... -P wine_prefix.cmake
if(NOT WINE)
  message(FATAL_ERROR "wine is not installed: scripts/setup.sh installs wine64 and wine")
endif()
if(NOT MINGW)
  message(FATAL_ERROR "mingw-w64 is not installed: scripts/setup.sh installs g++-mingw-w64-x86-64-posix")
endif()
get_filename_component(_bin ${WINE} DIRECTORY)
find_program(WINESERVER NAMES wineserver HINTS ${_bin})
set(ENV{WINEPREFIX} ${PREFIX})
set(ENV{WINEDEBUG} -all)
set(ENV{WINEDLLOVERRIDES} "mscoree,mshtml=")  # no offer to install Mono or Gecko

# GUARD FILE crashes cmake 3.25 in script mode; the lock ends with this process.
file(LOCK ${PREFIX}.lock GUARD PROCESS TIMEOUT 600)
# Ready when made by this very script; a changed script makes it anew.
file(MD5 ${CMAKE_CURRENT_LIST_FILE} _recipe)
if(EXISTS ${PREFIX}/veradin-ready)
  file(READ ${PREFIX}/veradin-ready _made_by)
  if(_made_by STREQUAL _recipe)
    return()
  endif()
endif()
if(EXISTS ${PREFIX})
  # Whatever still runs in the old prefix (its own server and programs) ends with it.
  execute_process(COMMAND ${WINESERVER} -k OUTPUT_QUIET ERROR_QUIET)
endif()
file(REMOVE_RECURSE ${PREFIX})

function(wine_step what)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out TIMEOUT 300)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "wine prefix: ${what} failed (${rc}):\n${out}")
  endif()
endfunction()

wine_step("wineboot" ${WINE} wineboot --init)
wine_step("graphics driver" ${WINE} reg add "HKCU\\Software\\Wine\\Drivers" /v Graphics /d null /f)
set(_aedebug "HKLM\\Software\\Microsoft\\Windows NT\\CurrentVersion\\AeDebug")
execute_process(COMMAND ${WINE} reg delete ${_aedebug} /v Debugger /f OUTPUT_QUIET ERROR_QUIET)
execute_process(COMMAND ${WINE} reg query ${_aedebug} /v Debugger RESULT_VARIABLE _found OUTPUT_QUIET ERROR_QUIET)
if(_found EQUAL 0)
  message(FATAL_ERROR "wine prefix: the crash debugger is still registered")
endif()
# An empty override switches the program off (execute_process keeps the "").
execute_process(COMMAND ${WINE} reg add "HKCU\\Software\\Wine\\DllOverrides" /v winedbg.exe /d "" /f
                RESULT_VARIABLE _rc OUTPUT_QUIET ERROR_QUIET)
if(NOT _rc EQUAL 0)
  message(FATAL_ERROR "wine prefix: cannot switch winedbg off (${_rc})")
endif()
# The desktop process started without a driver; the next start, after this
# prefix's server has ended, takes the null one.
execute_process(COMMAND ${WINESERVER} -k OUTPUT_QUIET ERROR_QUIET)
wine_step("wineserver" ${WINESERVER} -w)
file(WRITE ${PREFIX}/veradin-ready ${_recipe})
message(STATUS "wine prefix ready: ${PREFIX}")
