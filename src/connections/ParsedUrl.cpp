#include "connections/ParsedUrl.h"

namespace connections {

ParsedUrl parsedUrl(const std::string& text)
{
    ParsedUrl url(curl_url());
    if (!url || text.empty() || curl_url_set(url.get(), CURLUPART_URL, text.c_str(), 0) != CURLUE_OK)
        return nullptr;
    return url;
}

std::optional<std::string> urlPart(CURLU* url, CURLUPart part, unsigned flags)
{
    char* text = nullptr;
    if (curl_url_get(url, part, &text, flags) != CURLUE_OK || !text)
        return std::nullopt;
    std::string copy(text);
    curl_free(text);
    return copy;
}

} // namespace connections
