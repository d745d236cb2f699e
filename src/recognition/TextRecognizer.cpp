#include "recognition/TextRecognizer.h"

#include "core/LoadableModule.h"

namespace recognition {

core::Result<std::vector<RecognizedLine>> TextRecognizer::recognizeLines(const GreyBitmap& bitmap,
    const std::vector<std::string>& languages)
{
    static core::LoadableModule module("recognition");
    auto engine = module.entry<TextRecognitionEngine>();
    if (!engine.has_value())
        return core::Error("text recognition isn't available on this computer");
    return engine.value()->recognizeLines(bitmap, languages.empty() ? std::vector<std::string> { "eng" } : languages);
}

} // namespace recognition
