#include "clipboard/OCRService.h"

#include "clipboard/GreyBitmap.h"
#include "core/DispatchQueue.h"
#include "core/Environment.h"
#include "core/Log.h"

#include <omp.h>
#include <tesseract/baseapi.h>
#include <tesseract/resultiterator.h>

#include <memory>
#include <vector>

namespace clipboard {

namespace {

// Pixels per inch of a screen image as X11 reports it; the recogniser needs one.
constexpr int kScreenResolution = 96;

bool isBlank(const std::string& text)
{
    return text.find_first_not_of(" \t\n\r\v\f") == std::string::npos;
}

} // namespace

std::optional<std::string> OCRService::recognizeBitmap(const GreyBitmap& bitmap)
{
    // The engine's OpenMP threads spin while they wait for each other: on a
    // busy computer that turns a fraction of a second into half a minute.
    // This thread alone runs its parallel parts.
    omp_set_max_active_levels(0);
    tesseract::TessBaseAPI engine;
    // The engine's progress notes go nowhere rather than to stderr.
    engine.SetVariable("debug_file", "/dev/null");
    if (engine.Init(nullptr, "eng", tesseract::OEM_DEFAULT) != 0) {
        core::logLine("🔤 OCR handler error: the English recognition data is missing");
        return std::nullopt;
    }
    engine.SetImage(bitmap.pixels.data(), bitmap.width, bitmap.height, 1, bitmap.width);
    engine.SetSourceResolution(kScreenResolution);
    if (engine.Recognize(nullptr) != 0) {
        core::logLine("🔤 OCR error: the image could not be recognised");
        return std::nullopt;
    }

    std::vector<std::string> lines;
    std::unique_ptr<tesseract::ResultIterator> line(engine.GetIterator());
    if (line) {
        do {
            std::unique_ptr<char[]> text(line->GetUTF8Text(tesseract::RIL_TEXTLINE));
            if (!text)
                continue;
            std::string value = text.get();
            // Each line comes with its line break.
            while (!value.empty() && (value.back() == '\n' || value.back() == '\r'))
                value.pop_back();
            if (!value.empty())
                lines.push_back(std::move(value));
        } while (line->Next(tesseract::RIL_TEXTLINE));
    }
    engine.End();

    std::string joined;
    for (size_t i = 0; i < lines.size(); ++i)
        joined += (i ? "\n" : "") + lines[i];
    if (lines.empty() || isBlank(joined))
        return std::nullopt;
    return joined;
}

void OCRService::recognizeText(std::string imageData, std::function<void(std::optional<std::string>)> then)
{
    core::globalQueue(core::QueuePriority::UserInitiated)
        .async(
            core::env().loop(),
            [data = std::move(imageData)]() -> std::optional<std::string> {
                auto bitmap = GreyBitmap::fromImageData(data);
                if (!bitmap)
                    return std::nullopt;
                return recognizeBitmap(*bitmap);
            },
            std::move(then));
}

} // namespace clipboard
