#include "core/LoadableModule.h"
#include "recognition/GreyBitmap.h"
#include "recognition/TextRecognitionEngine.h"

#include <omp.h>
#include <tesseract/baseapi.h>
#include <tesseract/resultiterator.h>

#include <algorithm>
#include <memory>

namespace recognition {

namespace {

// Pixels per inch of a screen image as X11 reports it; the recognizer needs one.
constexpr int kScreenResolution = 96;

bool isBlank(const std::string& text)
{
    return text.find_first_not_of(" \t\n\r\v\f") == std::string::npos;
}

class TesseractEngine final : public TextRecognitionEngine {
public:
    core::Result<std::vector<RecognizedLine>> recognizeLines(const GreyBitmap& bitmap,
        const std::vector<std::string>& languages) const override;
};

core::Result<std::vector<RecognizedLine>> TesseractEngine::recognizeLines(const GreyBitmap& bitmap,
    const std::vector<std::string>& languages) const
{
    // The engine's OpenMP threads spin while they wait for each other: on a
    // busy computer that turns a fraction of a second into half a minute.
    // This thread alone runs its parallel parts.
    omp_set_max_active_levels(0);
    std::string joined;
    for (const auto& language : languages)
        joined += (joined.empty() ? "" : "+") + language;
    tesseract::TessBaseAPI engine;
    // The engine's progress notes go nowhere rather than to stderr.
    engine.SetVariable("debug_file", "/dev/null");
    // It leaves out a language without data as long as another one loads.
    std::vector<std::string> loaded;
    if (engine.Init(nullptr, joined.c_str(), tesseract::OEM_DEFAULT) == 0)
        engine.GetLoadedLanguagesAsVector(&loaded);
    std::string missing;
    for (const auto& language : languages)
        if (std::find(loaded.begin(), loaded.end(), language) == loaded.end())
            missing += (missing.empty() ? "" : ", ") + language;
    if (!missing.empty())
        return core::Error("text recognition has no data for " + missing);
    engine.SetImage(bitmap.pixels.data(), bitmap.width, bitmap.height, 1, bitmap.width);
    engine.SetSourceResolution(kScreenResolution);
    if (engine.Recognize(nullptr) != 0)
        return core::Error("the text in the image could not be recognized");

    std::vector<RecognizedLine> lines;
    std::unique_ptr<tesseract::ResultIterator> line(engine.GetIterator());
    if (line) {
        do {
            std::unique_ptr<char[]> text(line->GetUTF8Text(tesseract::RIL_TEXTLINE));
            if (!text)
                continue;
            RecognizedLine found;
            found.text = text.get();
            // Each line comes with its line break.
            while (!found.text.empty() && (found.text.back() == '\n' || found.text.back() == '\r'))
                found.text.pop_back();
            if (isBlank(found.text))
                continue;
            int left = 0, top = 0, right = 0, bottom = 0;
            if (line->BoundingBox(tesseract::RIL_TEXTLINE, &left, &top, &right, &bottom))
                found = { std::move(found.text), left, top, right - left, bottom - top };
            lines.push_back(std::move(found));
        } while (line->Next(tesseract::RIL_TEXTLINE));
    }
    engine.End();
    return lines;
}

TesseractEngine g_engine;

} // namespace

} // namespace recognition

ZELKAI_MODULE_ENTRY(recognition)
{
    return static_cast<recognition::TextRecognitionEngine*>(&recognition::g_engine);
}
