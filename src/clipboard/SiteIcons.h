#pragma once

#include "core/WeakPtr.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>

namespace core {
struct HttpResponse;
}

namespace host {
class HTMLExperienceWindowController;
}

namespace clipboard {

// The icons of the sites entries came from, for the preview page: asked of a
// favicon service the first time a host is shown and kept, in memory, for the
// life of the app. Nothing is asked while the app is kept offline, of a
// service that is not HTTPS, or when the information file names no service.
class SiteIcons {
public:
    // The information-file value with the service's address.
    static constexpr const char* kServiceKey = "FaviconServiceHost";
    static constexpr int kIconPoints = 14;
    static constexpr size_t kMaxAnswerBytes = 256 * 1024;

    explicit SiteIcons(host::HTMLExperienceWindowController& controller);

    // The host's icon as a PNG data URL, once one has arrived.
    std::optional<std::string> cachedIcon(const std::string& host) const;
    // Asks the service for the host's icon; when it arrives the preview page
    // gets "favicon" {id, icon} with `itemId`. Every call asks anew.
    void fetchFavicon(const std::string& host, std::int64_t itemId);

    // The service's address for the host's icon; none without a service or
    // for one that is neither HTTPS nor plain HTTP to 127.0.0.1.
    static std::optional<std::string> requestURL(const std::string& service, const std::string& host);

private:
    void request(std::string url, const std::string& host, std::int64_t itemId, int redirectsLeft);
    void faviconLoaded(const core::HttpResponse& response, const std::string& host, std::int64_t itemId);
    void storeFavicon(const std::string& host, std::string icon, std::int64_t itemId);

    host::HTMLExperienceWindowController& m_controller;
    std::map<std::string, std::string> m_faviconCache;
    core::WeakPtrFactory<SiteIcons> m_weakFactory { this };
};

} // namespace clipboard
