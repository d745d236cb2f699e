#include "system/TextRecognition.h"

#include "core/AsciiText.h"
#include "core/DispatchQueue.h"
#include "core/Environment.h"
#include "core/FileUtilities.h"
#include "recognition/GreyBitmap.h"
#include "recognition/TextRecognizer.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <map>

namespace sys {

namespace {

bool isLetters(const std::string& text)
{
    return !text.empty() && text.find_first_not_of("abcdefghijklmnopqrstuvwxyz") == std::string::npos;
}

} // namespace

core::Result<std::string> TextRecognition::recognizerLanguage(const std::string& code)
{
    static const std::map<std::string, std::string> names {
        { "ar", "ara" }, { "bg", "bul" }, { "bn", "ben" }, { "ca", "cat" }, { "cs", "ces" }, { "cy", "cym" }, { "da", "dan" },
        { "de", "deu" }, { "el", "ell" }, { "en", "eng" }, { "es", "spa" }, { "et", "est" }, { "eu", "eus" }, { "fa", "fas" },
        { "fi", "fin" }, { "fr", "fra" }, { "ga", "gle" }, { "gl", "glg" }, { "he", "heb" }, { "hi", "hin" }, { "hr", "hrv" },
        { "hu", "hun" }, { "id", "ind" }, { "is", "isl" }, { "it", "ita" }, { "ja", "jpn" }, { "ko", "kor" }, { "lt", "lit" },
        { "lv", "lav" }, { "ms", "msa" }, { "nb", "nor" }, { "nl", "nld" }, { "no", "nor" }, { "pl", "pol" }, { "pt", "por" },
        { "ro", "ron" }, { "ru", "rus" }, { "sk", "slk" }, { "sl", "slv" }, { "sr", "srp" }, { "sv", "swe" }, { "ta", "tam" },
        { "te", "tel" }, { "th", "tha" }, { "tr", "tur" }, { "uk", "ukr" }, { "ur", "urd" }, { "vi", "vie" },
    };
    auto lowered = core::asciiLowered(code);
    for (auto& character : lowered)
        if (character == '_')
            character = '-';
    auto primary = lowered.substr(0, lowered.find('-'));
    auto rest = primary.size() < lowered.size() ? lowered.substr(primary.size()) : std::string();
    if (primary == "zh" || primary == "yue") {
        bool traditional = rest.find("-hant") != std::string::npos || rest.find("-tw") != std::string::npos
            || rest.find("-hk") != std::string::npos || rest.find("-mo") != std::string::npos;
        return std::string(traditional ? "chi_tra" : "chi_sim");
    }
    if (auto name = names.find(primary); name != names.end())
        return name->second;
    // The recognizer names most languages by their three-letter code; only
    // letters, since the name becomes part of a file name.
    if (primary.size() == 3 && isLetters(primary))
        return primary;
    return core::Error("text recognition doesn't know the language " + code);
}

core::Result<nlohmann::json> TextRecognition::recognizeImageText(const std::filesystem::path& file, const std::vector<std::string>& languages)
{
    std::vector<std::string> names;
    for (const auto& code : languages) {
        auto name = recognizerLanguage(code);
        if (!name.has_value())
            return name.error();
        if (std::find(names.begin(), names.end(), name.value()) == names.end())
            names.push_back(name.value());
    }
    auto data = core::readTextFile(file);
    auto bitmap = data.has_value() ? recognition::GreyBitmap::fromImageData(data.value()) : std::nullopt;
    if (!bitmap)
        return core::Error(file.filename().string() + " isn't an image");
    auto lines = recognition::TextRecognizer::recognizeLines(*bitmap, names);
    if (!lines.has_value())
        return lines.error();
    std::string text;
    auto found = nlohmann::json::array();
    for (const auto& line : lines.value()) {
        text += (found.empty() ? "" : "\n") + line.text;
        found.push_back({ { "text", line.text }, { "x", line.x }, { "y", line.y }, { "width", line.width }, { "height", line.height } });
    }
    return nlohmann::json { { "text", text }, { "lines", found } };
}

void TextRecognition::runTextRecognition(std::filesystem::path file, std::vector<std::string> languages, Reply reply)
{
    core::globalQueue(core::QueuePriority::UserInitiated)
        .async(
            core::env().loop(),
            [file = std::move(file), languages = std::move(languages)] { return recognizeImageText(file, languages); },
            std::move(reply));
}

} // namespace sys
