# Writes OUTPUT, a header with one byte vector per assembled snippet: snippet_<name>.
# Called with -DOUTPUT=<header> -DDIR=<folder of the .bin files> -DNAMES=<a;b;...>.
set(text "// Generated at build time from tests/board/snippets/*.S: do not edit.\n#pragma once\n\n#include <cstdint>\n#include <vector>\n\n")
foreach(name IN LISTS NAMES)
  file(READ ${DIR}/${name}.bin hex HEX)
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  string(APPEND text "inline const std::vector<uint8_t> snippet_${name}{${bytes}};\n")
endforeach()
file(WRITE ${OUTPUT} "${text}")
