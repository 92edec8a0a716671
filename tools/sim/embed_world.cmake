# Writes the bytes of IN as a C++ array into OUT (the text stays UTF-8, untouched by the
# execution character set).
file(READ ${IN} hex HEX)
string(LENGTH "${hex}" n)
math(EXPR count "${n} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," body "${hex}")
string(REGEX REPLACE "((0x..,){32})" "\\1\n" body "${body}")
file(WRITE ${OUT} "// Generated from the default world file; do not edit.\n#include <cstddef>\nnamespace zqfix {\nextern const unsigned char kDefaultWorldText[] = {\n${body}0x00};\nextern const std::size_t kDefaultWorldSize = ${count};\n}\n")
