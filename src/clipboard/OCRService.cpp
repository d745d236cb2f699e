#include "clipboard/OCRService.h"

#include "core/DispatchQueue.h"
#include "core/Environment.h"
#include "core/Log.h"
#include "recognition/GreyBitmap.h"
#include "recognition/TextRecognizer.h"

namespace clipboard {

std::optional<std::string> OCRService::recognizeBitmap(const recognition::GreyBitmap& bitmap)
{
    auto lines = recognition::TextRecognizer::recognizeLines(bitmap);
    if (!lines.has_value()) {
        core::logLine("🔤 OCR handler error: " + lines.error().message());
        return std::nullopt;
    }
    if (lines.value().empty())
        return std::nullopt;
    std::string joined;
    for (const auto& line : lines.value())
        joined += (joined.empty() ? "" : "\n") + line.text;
    return joined;
}

void OCRService::recognizeText(std::string imageData, std::function<void(std::optional<std::string>)> then)
{
    core::globalQueue(core::QueuePriority::UserInitiated)
        .async(
            core::env().loop(),
            [data = std::move(imageData)]() -> std::optional<std::string> {
                auto bitmap = recognition::GreyBitmap::fromImageData(data);
                if (!bitmap)
                    return std::nullopt;
                return recognizeBitmap(*bitmap);
            },
            std::move(then));
}

} // namespace clipboard
