# q8_presence.h, the presence helper for the game's developers, generated from
# the naming rule the launcher probes with (sdk/naming.h, the text between its
# marks) and the template sdk/q8_presence.h.in, with the version from
# resources/version.h.
#
# Included by a project: q8_presence_header(TARGET DIR) adds a target that
# writes DIR/q8_presence.h whenever one of its sources changes.
# Run as a script: cmake -DQ8_ROOT=... -DOUTPUT=... -P cmake/presence_header.cmake
# writes it; without OUTPUT, it prints the version.

if(CMAKE_SCRIPT_MODE_FILE)
  file(READ "${Q8_ROOT}/resources/version.h" version)
  foreach(part MAJOR MINOR PATCH BUILD)
    if(NOT version MATCHES "#define Q8_VERSION_${part} ([0-9]+)")
      message(FATAL_ERROR "resources/version.h defines no Q8_VERSION_${part}")
    endif()
    list(APPEND numbers ${CMAKE_MATCH_1})
  endforeach()
  list(JOIN numbers "." Q8_VERSION)
  if(NOT OUTPUT)
    execute_process(COMMAND ${CMAKE_COMMAND} -E echo "${Q8_VERSION}")
    return()
  endif()

  file(READ "${Q8_ROOT}/sdk/naming.h" naming)
  string(REGEX MATCH "// q8_presence.h: naming rule begins\n(.*)// q8_presence.h: naming rule ends\n"
         _ "${naming}")
  if(NOT CMAKE_MATCH_1)
    message(FATAL_ERROR "naming.h: the marks around the naming rule are missing")
  endif()
  set(Q8_NAMING_RULE "${CMAKE_MATCH_1}")
  configure_file("${Q8_ROOT}/sdk/q8_presence.h.in" "${OUTPUT}" @ONLY)
  return()
endif()

function(q8_presence_header target dir)
  set(root "${CMAKE_CURRENT_FUNCTION_LIST_DIR}/..")
  add_custom_command(
    OUTPUT ${dir}/q8_presence.h
    COMMAND ${CMAKE_COMMAND} -DQ8_ROOT=${root} -DOUTPUT=${dir}/q8_presence.h -P
            ${CMAKE_CURRENT_FUNCTION_LIST_FILE}
    DEPENDS ${CMAKE_CURRENT_FUNCTION_LIST_FILE} ${root}/sdk/naming.h
            ${root}/sdk/q8_presence.h.in ${root}/resources/version.h
    COMMENT "Generating q8_presence.h"
    VERBATIM)
  add_custom_target(${target} DEPENDS ${dir}/q8_presence.h)
endfunction()
