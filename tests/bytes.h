// The tests' byte string: a whole file, a record or a span of one, as the
// file layer reads and writes them. Free of the test framework, so that the
// fuzz targets share it too.
#pragma once

#include <vector>

using bytes = std::vector<unsigned char>;
