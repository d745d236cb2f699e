#include "host/ShippedDefaults.h"

#include "core/ConfinedFile.h"
#include "core/FileUtilities.h"
#include "core/Identity.h"

#include <glib.h>
#include <openssl/evp.h>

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
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(text.data(), text.size(), digest, &length, EVP_sha256(), nullptr) != 1)
        return {};
    static constexpr char kHexDigits[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(length * 2);
    for (unsigned int i = 0; i < length; ++i) {
        hex += kHexDigits[digest[i] >> 4];
        hex += kHexDigits[digest[i] & 0x0f];
    }
    return hex;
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
