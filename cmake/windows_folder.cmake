# cmake -DFOLDER=<dir> -DMODE=clear|check -P windows_folder.cmake
# The tests' Windows folder (a bare profile file name lands there) lives in the build folder,
# not in the user's own, and outlives every test: a settings file one test leaves there is read
# by the next run. `clear` empties it before the tests start; `check`, after the last, fails
# naming every file some test left there (and removes them, so the next run starts clean).
if(NOT FOLDER OR NOT MODE)
  message(FATAL_ERROR "windows_folder.cmake needs FOLDER and MODE")
endif()
file(GLOB_RECURSE left LIST_DIRECTORIES false "${FOLDER}/*")
if(MODE STREQUAL "clear")
  if(left)
    file(REMOVE ${left})
  endif()
  file(MAKE_DIRECTORY "${FOLDER}")
elseif(MODE STREQUAL "check")
  if(left)
    set(report "")
    foreach(f IN LISTS left)
      file(READ "${f}" text LIMIT 400)
      string(APPEND report "${f}:\n${text}\n")
    endforeach()
    file(REMOVE ${left})
    message(FATAL_ERROR "tests left files in the Windows folder (a settings file without a folder; "
                        "set the test's user folder to its own tree):\n${report}")
  endif()
  message(STATUS "the Windows folder is empty")
else()
  message(FATAL_ERROR "windows_folder.cmake: unknown MODE ${MODE}")
endif()
