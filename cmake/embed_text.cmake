# Writes a C++ source whose one function returns the text of a file, compiled in.
#   cmake -DINPUT=<file> -DOUTPUT=<file.cpp> -DNAMESPACE=<ns> -DFUNCTION=<name> -P embed_text.cmake
# The function is declared by hand in a header as `std::string_view <name>();` in that namespace.
foreach(var INPUT OUTPUT NAMESPACE FUNCTION)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "embed_text: ${var} is not set")
  endif()
endforeach()

file(READ "${INPUT}" content)
set(delimiter "embedded_text")
string(FIND "${content}" ")${delimiter}\"" clash)
if(NOT clash EQUAL -1)
  message(FATAL_ERROR "embed_text: ${INPUT} contains the raw string delimiter")
endif()

set(text "// Generated from ${INPUT} at build time; edit that file instead.\n")
string(APPEND text "#include <string_view>\n\nnamespace ${NAMESPACE} {\n\n")
string(APPEND text "std::string_view ${FUNCTION}() {\n")
string(APPEND text "  static constexpr std::string_view kText = R\"${delimiter}(${content})${delimiter}\";\n")
string(APPEND text "  return kText;\n}\n\n}  // namespace ${NAMESPACE}\n")

# Rewrite only on change so that an unchanged input does not recompile.
if(EXISTS "${OUTPUT}")
  file(READ "${OUTPUT}" previous)
  if(previous STREQUAL text)
    return()
  endif()
endif()
file(WRITE "${OUTPUT}" "${text}")
