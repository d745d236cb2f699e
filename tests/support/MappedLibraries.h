#pragma once

#include <string>

namespace test {

// Whether the loader maps a shared library whose file name starts with
// `name` ("libtesseract") when this test program starts, as `ldd` lists it.
bool mappedAtStart(const std::string& name);
// Whether a library whose file name starts with `name` is mapped now.
bool mappedNow(const std::string& name);

} // namespace test
