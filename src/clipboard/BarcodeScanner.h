#pragma once

#include "clipboard/ImageTextAndCodes.h"

#include <vector>

namespace recognition {
struct GreyBitmap;
}

namespace clipboard {

// The barcode scanner (zbar) inside the "codes" module, which alone links
// it: the program maps the library the first time it reads a picture's codes.
class BarcodeScanner {
public:
    virtual ~BarcodeScanner() = default;
    // As readImageCodes.
    virtual std::vector<ImageCode> readImageCodes(const recognition::GreyBitmap& bitmap) const = 0;
};

} // namespace clipboard
