// The symbols of an object file as nm lists them ("70000000 T _start"): name -> address.
#pragma once

#include <cstdint>
#include <map>
#include <string>

// `drop_leading_underscore`: names of 32-bit PE files carry a leading '_' that the C source does
// not; it is dropped so that both widths are looked up by the source's names.
std::map<std::string, uint64_t> nm_symbols(const std::string& listing,
                                           bool drop_leading_underscore = false);
