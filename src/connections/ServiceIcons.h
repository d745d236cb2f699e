#pragma once

#include "core/WeakPtr.h"

#include <nlohmann/json_fwd.hpp>

#include <optional>
#include <set>
#include <string>

namespace core {
class Environment;
struct HttpResponse;
} // namespace core

namespace host {
class HTMLExperienceWindowController;
}

namespace connections {

// Small pictures beside the names of outside services and of programs: an
// installed program's own icon when the name is one, else the service's
// favicon, asked once of the favicon service the information file names and
// kept in the user defaults. Nothing waits for a download: an icon on its
// way is missing from the answer, and its arrival is posted. Main thread only.
class ServiceIcons {
public:
    // Posted with no object each time a favicon has been stored.
    static constexpr const char* kDidChange = "OrvaneServiceIconsDidChange";
    // The stored favicons: icon key → data URL. The same in a trial run.
    static constexpr const char* kDefaultsKey = "ServiceIcons";
    // The information-file value with the favicon service's https address.
    static constexpr const char* kServiceHostKey = "FaviconServiceHost";
    static constexpr int kProgramIconPoints = 32;
    static constexpr int kFaviconSize = 64;
    // An answer this long or shorter is a placeholder, not an icon.
    static constexpr size_t kSmallestFavicon = 101;

    explicit ServiceIcons(core::Environment& environment);
    ServiceIcons(const ServiceIcons&) = delete;
    ServiceIcons& operator=(const ServiceIcons&) = delete;

    static ServiceIcons& shared();

    // The key every lookup uses: lower case, without a leading "mcp-",
    // cut before the first "#", without spaces.
    static std::string iconKey(const std::string& text);

    // The icon of a service id or name as a data URL: the given program's,
    // the service's own program's or the name's program's icon, else the
    // stored favicon. None while the favicon is missing; then its download
    // starts, unless one for the key is already under way.
    std::optional<std::string> serviceIcon(const std::string& name, const std::optional<std::string>& program = std::nullopt);

    // The services and programs the app uses, each {"name", "icon"} (icon
    // null while there is none), a service once however many grants name it.
    nlohmann::json appServiceIcons(const host::HTMLExperienceWindowController& app);

    // Whether a desktop entry of that name (or desktop id) is installed.
    static bool isNonAppleMacApp(const std::string& name);

    // The favicon service's address for the domain; none unless the service is https.
    static std::optional<std::string> faviconURL(const std::string& service, const std::string& domain);

private:
    void fetchFavicon(const std::string& key);
    void request(std::string url, const std::string& key, int redirectsLeft);
    void takeFaviconAnswer(const std::string& key, const std::string& asked, const core::HttpResponse& response, int redirectsLeft);
    void storeFavicon(const std::string& key, bool good, const std::string& body);
    nlohmann::json cachedServiceIcons() const;

    core::Environment& m_environment;
    std::set<std::string> m_faviconsInFlight;
    core::WeakPtrFactory<ServiceIcons> m_weakFactory { this };
};

} // namespace connections
