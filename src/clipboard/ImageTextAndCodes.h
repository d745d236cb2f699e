#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace host {
class HTMLExperienceWindowController;
}

namespace recognition {
struct GreyBitmap;
}

namespace clipboard {

// A barcode or QR code found in an image: its kind ("QR", "EAN13",
// "Code128", …) and its text.
struct ImageCode {
    std::string kind;
    std::string value;
    bool operator==(const ImageCode&) const = default;
};

// The codes in the bitmap in the order the scanner reports them; codes
// without text, and kinds the page interface does not name, are left out.
// The scanner is a module loaded by the first call, which reads files: any
// thread but the main one.
std::vector<ImageCode> readImageCodes(const recognition::GreyBitmap& bitmap);

using ImageReadCompletion = std::function<void(std::optional<std::string> text, std::vector<ImageCode> codes)>;

// What an image of the clipboard history holds for the clipboard app's page:
// its text, then its codes, read off the main thread. The completion runs on
// the main loop once both are done, and not at all once the controller is gone.
void readImageTextAndCodes(host::HTMLExperienceWindowController& controller, std::string imageData,
    ImageReadCompletion completion);

} // namespace clipboard
