# Checks that each man page given in PAGES (paths between "|") renders
# cleanly: groff, when GROFF names it, warns of nothing with every warning
# on, and no font-alternating macro (.BR, .IR, ...) runs two words together.
# Those macros join their arguments with no space, so
#   .IR "cannot create" . A block that ...
# renders "cannot create.Ablockthat...": no tool warns of it.
set(failures "")
string(REPLACE "|" ";" PAGES "${PAGES}")
foreach(page IN LISTS PAGES)
  file(STRINGS "${page}" lines)
  set(number 0)
  foreach(line IN LISTS lines)
    math(EXPR number "${number} + 1")
    if(NOT line MATCHES "^\\.(BR|RB|IR|RI|BI|IB) ")
      continue()
    endif()
    # Quoted arguments are one each; what is left are the bare ones.
    string(REGEX REPLACE "\"[^\"]*\"" "#" bare "${line}")
    string(REGEX REPLACE "^\\.[A-Z]+ " "" bare "${bare}")
    # Two bare arguments that both begin with a letter were meant as words.
    if(bare MATCHES "(^| )[A-Za-z][^ ]* +[A-Za-z]")
      string(APPEND failures "${page}:${number}: words run together: ${line}\n")
    endif()
  endforeach()
  if(GROFF)
    execute_process(COMMAND "${GROFF}" -man -Tutf8 -ww -z "${page}" RESULT_VARIABLE status ERROR_VARIABLE warnings)
    if(NOT status EQUAL 0 OR NOT warnings STREQUAL "")
      string(APPEND failures "${page}: groff: status ${status}: ${warnings}\n")
    endif()
  endif()
endforeach()
if(NOT failures STREQUAL "")
  message(FATAL_ERROR "${failures}")
endif()
