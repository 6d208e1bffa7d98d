# Turns a gettext catalog (.po) into a C++ table of its translations:
#   cmake -DPO=ja.po -DOUT=table.cpp -DNAME=kJapaneseCatalog -P po_table.cmake
# Each msgid and msgstr is a run of C string literals in the .po already
# (its escapes are C's), so they are copied as they are; fuzzy entries and
# untranslated ones are left out, as msgfmt leaves them out. Read line by
# line with string(FIND), never as a CMake list: a ";" or "[" in a message
# stays what it is.
cmake_minimum_required(VERSION 3.16)
if(NOT PO OR NOT OUT OR NOT NAME)
  message(FATAL_ERROR "po_table.cmake needs PO, OUT and NAME")
endif()
file(READ "${PO}" text)
string(APPEND text "\n\n")

set(entries "")
set(count 0)
set(id "")
set(str "")
set(part "")      # what the string lines at hand belong to: id, str or nothing
set(fuzzy FALSE)

macro(finish_entry)
  if(NOT id STREQUAL "" AND NOT id STREQUAL "\"\"" AND NOT str STREQUAL "" AND NOT str STREQUAL "\"\"" AND NOT fuzzy)
    string(APPEND entries "    {${id},\n     ${str}},\n")
    math(EXPR count "${count} + 1")
  endif()
  set(id "")
  set(str "")
  set(part "")
  set(fuzzy FALSE)
endmacro()

set(line_number 0)
while(NOT text STREQUAL "")
  string(FIND "${text}" "\n" end)
  string(SUBSTRING "${text}" 0 ${end} line)
  math(EXPR next "${end} + 1")
  string(SUBSTRING "${text}" ${next} -1 text)
  math(EXPR line_number "${line_number} + 1")
  string(STRIP "${line}" line)
  if(line STREQUAL "")
    finish_entry()
  elseif(line MATCHES "^#")
    if(line MATCHES "^#,.*fuzzy")
      set(fuzzy TRUE)
    endif()
  elseif(line MATCHES "^msgid \"")
    if(NOT part STREQUAL "")
      finish_entry()
    endif()
    string(SUBSTRING "${line}" 6 -1 id)
    set(part id)
  elseif(line MATCHES "^msgstr \"")
    string(SUBSTRING "${line}" 7 -1 str)
    set(part str)
  elseif(line MATCHES "^\".*\"$")
    if(part STREQUAL "id")
      string(APPEND id " ${line}")
    elseif(part STREQUAL "str")
      string(APPEND str " ${line}")
    else()
      message(FATAL_ERROR "${PO}:${line_number}: a string outside any msgid or msgstr")
    endif()
  else()
    message(FATAL_ERROR "${PO}:${line_number}: not a line of a gettext catalog this build reads: ${line}")
  endif()
endwhile()

file(WRITE "${OUT}.new"
  "// Made from ${PO} by po_table.cmake at build time: edit the .po.\n"
  "#include \"catalog_table.h\"\n\n"
  "const CatalogEntry ${NAME}[] = {\n${entries}    {nullptr, nullptr}};\n"
  "const std::size_t ${NAME}Size = ${count};\n")
# Rewritten only when it changed, so that nothing is rebuilt for nothing.
execute_process(COMMAND "${CMAKE_COMMAND}" -E copy_if_different "${OUT}.new" "${OUT}")
file(REMOVE "${OUT}.new")
