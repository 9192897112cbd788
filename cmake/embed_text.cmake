# Writes a C++ source defining quorlix::exporting::detail::fit_script_source(), the text of INPUT.
#   cmake -DINPUT=<file> -DOUTPUT=<.cpp> -P embed_text.cmake
file(READ ${INPUT} hex HEX)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${hex}")
string(REGEX REPLACE "(('\\\\x[0-9a-f][0-9a-f]',){32})" "\\1\n" bytes "${bytes}")
file(WRITE ${OUTPUT}.new
  "// Generated from ${INPUT} at build time.\n"
  "#include \"export/detail/fit_source.h\"\n\n"
  "namespace quorlix::exporting::detail {\n"
  "namespace {\nconstexpr char kText[] = {\n${bytes}'\\0'};\n}  // namespace\n"
  "std::string_view fit_script_source() { return {kText, sizeof kText - 1}; }\n"
  "}  // namespace quorlix::exporting::detail\n")
file(RENAME ${OUTPUT}.new ${OUTPUT})
