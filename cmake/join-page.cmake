# cmake -DIN=page.html -DOUT=joined.html [-DDEFAULT_SERVER=url] -P join-page.cmake
# Joins the panel's page from its sources: every line of IN that reads "@include NAME" is replaced by
# the bytes of the file NAME beside IN (style and scripts), every other line is kept as it is. The
# result is the one document the panel serves, written only when its bytes change.
get_filename_component(dir ${IN} DIRECTORY)
file(READ ${IN} template)
string(REGEX MATCHALL "@include [A-Za-z0-9_.-]+\n" includes "${template}")
set(joined "${template}")
foreach(line IN LISTS includes)
  string(REGEX REPLACE "@include ([A-Za-z0-9_.-]+)\n" "\\1" name "${line}")
  if(NOT EXISTS ${dir}/${name})
    message(FATAL_ERROR "${IN}: no file ${name} to include")
  endif()
  file(READ ${dir}/${name} part)
  string(REPLACE "${line}" "${part}" joined "${joined}")
endforeach()
# The built-in show-server address, which the page names as the default one.
if(DEFINED DEFAULT_SERVER)
  string(REPLACE "@PONT_DEFAULT_SERVER@" "${DEFAULT_SERVER}" joined "${joined}")
endif()
file(WRITE ${OUT}.tmp "${joined}")
file(COPY_FILE ${OUT}.tmp ${OUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUT}.tmp)
