#include "builder/DraftPictures.h"

#include "builder/DesignDrafts.h"
#include "builder/PageShot.h"
#include "core/Base64.h"
#include "core/ConfinedFile.h"
#include "core/Environment.h"
#include "core/FileUtilities.h"
#include "host/AppControllers.h"
#include "host/DesignTokenSource.h"
#include "host/HostServices.h"
#include "platform/Platform.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <system_error>

namespace builder {

namespace {

namespace fs = std::filesystem;

// A stored draft picture larger than this is taken again rather than read.
constexpr std::uint64_t kStoredPictureLimit = 16 * 1024 * 1024;

std::optional<fs::file_time_type> fileModificationDate(const fs::path& file)
{
    std::error_code ec;
    auto date = fs::last_write_time(file, ec);
    if (ec)
        return std::nullopt;
    return date;
}

// Pixels per point of the main screen; 2 without a screen.
double backingScaleFactor()
{
    auto screens = core::env().platform().screens();
    return screens.empty() ? 2.0 : screens.front().backingScaleFactor;
}

std::uint32_t bigEndian32(std::string_view bytes, size_t at)
{
    std::uint32_t value = 0;
    for (size_t i = 0; i < 4; ++i)
        value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
    return value;
}

} // namespace

std::optional<std::pair<double, double>> pngPixelSize(std::string_view bytes)
{
    // The signature, then the IHDR chunk: its length, its type, width and height.
    static constexpr std::string_view kSignature("\x89PNG\r\n\x1a\n", 8);
    if (bytes.size() < 24 || bytes.substr(0, 8) != kSignature || bytes.substr(12, 4) != "IHDR")
        return std::nullopt;
    auto width = bigEndian32(bytes, 16), height = bigEndian32(bytes, 20);
    if (width == 0 || height == 0)
        return std::nullopt;
    return std::pair<double, double>(width, height);
}

nlohmann::json draftPictureMessage(const std::string& piece, const std::string& version, const std::optional<std::string>& png,
    double width, double height)
{
    nlohmann::json image = nullptr;
    if (png)
        image = "data:image/png;base64," + core::encodeBase64(*png);
    return { { "piece", piece }, { "version", version }, { "image", image }, { "width", width }, { "height", height } };
}

void postDraftPicture(const std::optional<std::string>& png, double width, double height, const PlanAnswerTarget& answer,
    const std::string& piece, const std::string& version)
{
    if (auto* page = answer.get())
        page->callPlanDiagram("draft", draftPictureMessage(piece, version, png, width, height));
}

std::string draftStyleScript(bool dark)
{
    auto& controller = host::AppControllers::shared().currentAppController();
    std::string css = host::HostServices::shared().designTokens().designTokensCSS(controller).value_or("");
    // The page has no look of its own to follow: the tokens hold the
    // theme's colours, and the dark look also takes the page's own controls.
    if (dark)
        css += "\n:root { color-scheme: dark; }\n";
    std::string array;
    try {
        array = nlohmann::json::array({ css }).dump();
    } catch (const nlohmann::json::type_error&) {
        array = "[\"\"]";
    }
    return "(() => { const s = document.createElement('style'); s.textContent = " + array
        + "[0]; document.documentElement.appendChild(s); })();";
}

void sendDraftPicture(const fs::path& folder, const std::string& id, const std::string& piece, const std::string& version,
    PlanAnswerTarget answer)
{
    std::optional<std::string> draftId;
    if (!id.empty() && isAllDigits(id))
        draftId = id;
    auto pagePath = draftHTMLURL(draftId);
    auto picturePath = folder / draftPNGURL(draftId);

    auto pageDate = fileModificationDate(folder / pagePath);
    if (!pageDate) {
        postDraftPicture(std::nullopt, 0, 0, answer, piece, version);
        return;
    }
    auto pictureDate = fileModificationDate(picturePath);
    if (pictureDate && *pictureDate >= *pageDate) {
        // A pipe or a device in the picture's place is refused, not waited on; one too large is shot again.
        auto bytes = core::readConfinedFile(folder, draftPNGURL(draftId), kStoredPictureLimit);
        if (bytes.has_value()) {
            if (auto pixels = pngPixelSize(bytes.value())) {
                double scale = backingScaleFactor();
                postDraftPicture(bytes.value(), pixels->first / scale, pixels->second / scale, answer, piece, version);
                return;
            }
        }
    }
    bool dark = answer.get() && answer.get()->prefersDarkAppearance();
    PageShot::startDraft(folder, pagePath, draftStyleScript(dark),
        [picturePath, answer = std::move(answer), piece, version](std::optional<std::string> png, double width, double height) {
            // finishDraftShot: a picture that cannot be stored is still sent.
            if (png)
                (void)core::writeFileAtomically(picturePath, *png);
            postDraftPicture(png, width, height, answer, piece, version);
        });
}

} // namespace builder
