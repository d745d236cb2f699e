#include "clipboard/ImageTextAndCodes.h"

#include "recognition/GreyBitmap.h"
#include "clipboard/BarcodeScanner.h"
#include "clipboard/OCRService.h"
#include "core/DispatchQueue.h"
#include "core/Environment.h"
#include "core/LoadableModule.h"
#include "host/HTMLExperienceWindowController.h"

#include <memory>

namespace clipboard {

std::vector<ImageCode> readImageCodes(const recognition::GreyBitmap& bitmap)
{
    static core::LoadableModule module("codes");
    auto scanner = module.entry<BarcodeScanner>();
    // Without the scanner a picture has no codes to show.
    if (!scanner.has_value())
        return {};
    return scanner.value()->readImageCodes(bitmap);
}

void readImageTextAndCodes(host::HTMLExperienceWindowController& controller, std::string imageData,
    ImageReadCompletion completion)
{
    auto data = std::make_shared<std::string>(std::move(imageData));
    OCRService::recognizeText(*data, [weak = controller.weakPtr(), data, completion = std::move(completion)](std::optional<std::string> text) mutable {
        if (!weak.get())
            return;
        core::globalQueue(core::QueuePriority::UserInitiated)
            .async(
                core::env().loop(),
                [data] {
                    auto bitmap = recognition::GreyBitmap::fromImageData(*data);
                    return bitmap ? readImageCodes(*bitmap) : std::vector<ImageCode> {};
                },
                [weak, text = std::move(text), completion = std::move(completion)](std::vector<ImageCode> codes) mutable {
                    if (weak.get())
                        completion(std::move(text), std::move(codes));
                });
    });
}

} // namespace clipboard
