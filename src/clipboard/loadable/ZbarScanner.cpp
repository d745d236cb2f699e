#include "clipboard/BarcodeScanner.h"
#include "core/LoadableModule.h"
#include "recognition/GreyBitmap.h"

#include <glib.h>
#include <zbar.h>

#include <map>
#include <memory>
#include <string>

namespace clipboard {

namespace {

// The scanner's kind names as the page interface names them.
const std::map<std::string, std::string>& codeKinds()
{
    static const std::map<std::string, std::string> kinds = {
        { "QR-Code", "QR" },
        { "EAN-13", "EAN13" },
        { "EAN-8", "EAN8" },
        { "UPC-A", "EAN13" },
        { "UPC-E", "UPCE" },
        { "ISBN-13", "EAN13" },
        { "CODE-128", "Code128" },
        { "CODE-39", "Code39" },
        { "CODE-93", "Code93" },
        { "I2/5", "I2of5" },
        { "Codabar", "Codabar" },
        { "PDF417", "PDF417" },
        { "DataBar", "GS1DataBar" },
        { "DataBar-Exp", "GS1DataBarExpanded" },
    };
    return kinds;
}

struct ScannerDeleter {
    void operator()(zbar::zbar_image_scanner_t* scanner) const { zbar::zbar_image_scanner_destroy(scanner); }
};
struct ImageDeleter {
    void operator()(zbar::zbar_image_t* image) const { zbar::zbar_image_destroy(image); }
};

class ZbarScanner final : public BarcodeScanner {
public:
    std::vector<ImageCode> readImageCodes(const recognition::GreyBitmap& bitmap) const override;
};

std::vector<ImageCode> ZbarScanner::readImageCodes(const recognition::GreyBitmap& bitmap) const
{
    std::unique_ptr<zbar::zbar_image_scanner_t, ScannerDeleter> scanner(zbar::zbar_image_scanner_create());
    std::unique_ptr<zbar::zbar_image_t, ImageDeleter> image(zbar::zbar_image_create());
    zbar::zbar_image_set_format(image.get(), zbar_fourcc('Y', '8', '0', '0'));
    zbar::zbar_image_set_size(image.get(), static_cast<unsigned>(bitmap.width), static_cast<unsigned>(bitmap.height));
    zbar::zbar_image_set_data(image.get(), bitmap.pixels.data(), bitmap.pixels.size(), nullptr);

    std::vector<ImageCode> codes;
    // A failed scan leaves no symbols: nothing is found.
    zbar::zbar_scan_image(scanner.get(), image.get());
    for (auto* symbol = zbar::zbar_image_first_symbol(image.get()); symbol; symbol = zbar::zbar_symbol_next(symbol)) {
        auto kind = codeKinds().find(zbar::zbar_get_symbol_name(zbar::zbar_symbol_get_type(symbol)));
        const char* data = zbar::zbar_symbol_get_data(symbol);
        unsigned length = zbar::zbar_symbol_get_data_length(symbol);
        if (kind == codeKinds().end() || !data || length == 0 || !g_utf8_validate(data, length, nullptr))
            continue;
        codes.push_back({ kind->second, std::string(data, length) });
    }
    return codes;
}

ZbarScanner g_scanner;

} // namespace

} // namespace clipboard

ZELKAI_MODULE_ENTRY(codes)
{
    return static_cast<clipboard::BarcodeScanner*>(&clipboard::g_scanner);
}
