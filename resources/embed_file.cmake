# Writes a C++ source holding a file's bytes: cmake -DINPUT=<file> -DOUTPUT=<source>
# -DSYMBOL=<name> -P embed_file.cmake. The source defines
#   extern const unsigned char <name>[]; extern const unsigned long <name>Size;
# in namespace glimmerlens. Only CMake runs at build time, no other tool.
file(READ "${INPUT}" bytes HEX)
string(LENGTH "${bytes}" hexLength)
math(EXPR size "${hexLength} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${bytes}")
string(REGEX REPLACE "((0x[0-9a-f][0-9a-f],){16})" "\\1\n" bytes "${bytes}")
file(WRITE "${OUTPUT}.tmp"
  "// Generated from ${SYMBOL}'s file at build time; do not edit.\n"
  "namespace glimmerlens {\n"
  "extern const unsigned char ${SYMBOL}[];\n"
  "extern const unsigned long ${SYMBOL}Size;\n"
  "const unsigned char ${SYMBOL}[] = {\n${bytes}\n};\n"
  "const unsigned long ${SYMBOL}Size = ${size};\n"
  "}  // namespace glimmerlens\n")
file(RENAME "${OUTPUT}.tmp" "${OUTPUT}")
