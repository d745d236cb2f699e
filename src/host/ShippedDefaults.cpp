#include "host/ShippedDefaults.h"

#include "core/ConfinedFile.h"
#include "core/FileUtilities.h"
#include "core/Identity.h"

#include <glib.h>

namespace host {

namespace {

std::string replacingAll(std::string text, std::string_view placeholder, const std::string& value)
{
    size_t position = 0;
    while ((position = text.find(placeholder, position)) != std::string::npos) {
        text.replace(position, placeholder.size(), value);
        position += value.size();
    }
    return text;
}

} // namespace

std::string textFingerprint(std::string_view text)
{
    // GLib's SHA-256: checking an app's files at start sets up no crypto library.
    gchar* hex = g_compute_checksum_for_data(G_CHECKSUM_SHA256, reinterpret_cast<const guchar*>(text.data()), text.size());
    std::string fingerprint = hex ? hex : "";
    g_free(hex);
    return fingerprint;
}

bool isShippedDefaultFile(const std::string& fileName, const std::filesystem::path& folder,
    const DefaultFiles& defaultFiles, const ShippedFingerprints& shippedDefaults)
{
    auto path = folder / fileName;
    std::error_code ec;
    auto entry = std::filesystem::symlink_status(path, ec);
    if (!std::filesystem::exists(entry))
        return true;
    // Only a regular file is read: a folder or a pipe of that name is not ours to replace.
    if (!std::filesystem::is_regular_file(std::filesystem::status(path, ec)))
        return false;
    auto text = core::readConfinedFile(folder, fileName, core::kAppTextSizeLimit);
    if (!text.has_value() || !g_utf8_validate_len(text.value().data(), text.value().size(), nullptr))
        return false;
    auto fingerprint = textFingerprint(text.value());

    const auto& identity = core::Identity::shared();
    auto found = defaultFiles.find(fileName);
    const std::string templateText = found != defaultFiles.end() ? found->second : std::string();
    for (const auto& api : { identity.bridgeAPIName(), std::string("zelk") }) {
        for (const auto& support : { std::string(".support"), std::string(".zelk") }) {
            auto filled = replacingAll(templateText, "{{api}}", api);
            filled = replacingAll(std::move(filled), "{{support}}", support);
            filled = replacingAll(std::move(filled), "{{brand}}", identity.appDisplayName());
            filled = replacingAll(std::move(filled), "{{scheme}}", identity.appURLScheme());
            filled = replacingAll(std::move(filled), "{{api}}", identity.bridgeAPIName());
            if (textFingerprint(filled) == fingerprint)
                return true;
        }
    }
    auto earlier = shippedDefaults.find(fileName);
    return earlier != shippedDefaults.end() && earlier->second.count(fingerprint) > 0;
}

bool allDefaultFilesShipped(const DefaultFiles& files, const std::filesystem::path& folder,
    const DefaultFiles& defaultFiles, const ShippedFingerprints& shippedDefaults)
{
    for (const auto& [fileName, templateText] : files)
        if (!isShippedDefaultFile(fileName, folder, defaultFiles, shippedDefaults))
            return false;
    return true;
}

} // namespace host
