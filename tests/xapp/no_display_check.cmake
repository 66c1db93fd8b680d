# The real program where no window can be opened (a terminal on a server, a broken DISPLAY):
#   cmake -DGRAINPEEK=path/to/grainpeek -DVERSION=x.y.z -DFILE=some/file -P no_display_check.cmake
# --help and --version answer on standard output with status 0, an unknown option is refused
# on standard error with status 2; a start says what is wrong on standard error with status
# 1, both with DISPLAY unset and with DISPLAY naming no server.
set(no_display ${CMAKE_COMMAND} -E env --unset=DISPLAY --unset=WAYLAND_DISPLAY)
set(broken_display ${CMAKE_COMMAND} -E env --unset=WAYLAND_DISPLAY DISPLAY=:4093)

function(expect what status out err)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE o ERROR_VARIABLE e TIMEOUT 30)
  if(NOT rc STREQUAL "${status}" OR NOT o MATCHES "${out}" OR NOT e MATCHES "${err}")
    message(FATAL_ERROR "${what}: status ${rc}, standard output:\n${o}\nstandard error:\n${e}")
  endif()
endfunction()

string(REPLACE "." "\\." version "${VERSION}")
foreach(env no_display broken_display)
  expect("grainpeek --version (${env})" 0 "^grainpeek ${version}\n$" "^$" ${${env}} ${GRAINPEEK} --version)
  expect("grainpeek --help (${env})" 0 "^usage: grainpeek \\[FILE\\]\n.*grainpeek-cli --help" "^$" ${${env}} ${GRAINPEEK} --help)
  expect("grainpeek --bogus (${env})" 2 "^$" "^grainpeek: unknown option --bogus \\(see grainpeek --help\\)\n$"
    ${${env}} ${GRAINPEEK} --bogus)
  expect("grainpeek FILE (${env})" 1 "^$" "^grainpeek: cannot open a window: no display \\(is DISPLAY set\\?\\)\n$"
    ${${env}} ${GRAINPEEK} ${FILE})
endforeach()
message(STATUS "grainpeek answers --help and --version, refuses an unknown option and explains itself without a display")
