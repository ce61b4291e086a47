# Writes a C++ file holding one file's bytes:
#   cmake -DIN=<file> -DOUT=<file.cpp> -DSYMBOL=<name> -P embed_asset.cmake
# gives `extern const unsigned char SYMBOL[]` and `SYMBOL##Size`.
file(READ ${IN} hex HEX)
string(LENGTH "${hex}" digits)
math(EXPR bytes "${digits} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," hex "${hex}")
# 16 bytes a line, so no line grows to megabytes.
string(REGEX REPLACE "((0x..,){16})" "\\1\n" hex "${hex}")
file(WRITE ${OUT}.tmp
  "// Generated from ${NAME} by embed_asset.cmake; do not edit.\n"
  "#include <cstddef>\n"
  "extern const unsigned char ${SYMBOL}[];\n"
  "extern const size_t ${SYMBOL}Size;\n"
  "const unsigned char ${SYMBOL}[] = {\n${hex}0};\n"
  "const size_t ${SYMBOL}Size = ${bytes};\n")
file(RENAME ${OUT}.tmp ${OUT})
