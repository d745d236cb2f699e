#pragma once

#include "bridge/PermissionAnswers.h"
#include "core/WeakPtr.h"
#include "host/BridgeReply.h"
#include "platform/LocationService.h"
#include "platform/ReverseGeocoder.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace core {
class Environment;
}

namespace media {

// The page's location family and the location permission share one
// location service: the callers waiting for the permission's answer and the
// callers waiting for the next fix live here. The program sets the desktop's
// service at start; without one every fix fails with "this computer has no
// location service".
class LocationAsk final : public platform::LocationServiceDelegate, public bridge::LocationPermissionAsker {
public:
    explicit LocationAsk(core::Environment& environment);
    ~LocationAsk() override;
    static LocationAsk& shared();

    void setService(std::unique_ptr<platform::LocationService> service);
    // The geocoder that names a fix's city and country; none names nothing.
    void setGeocoder(std::unique_ptr<platform::ReverseGeocoder> geocoder);

    // The fix, or none and the failure's sentence: "location: " and the
    // service's description, or the refusal of permissionDeniedText when the
    // desktop refuses the program its location (none when an update carried
    // no location).
    using FixCompletion = std::function<void(std::optional<platform::LocationFix>, std::optional<std::string> error)>;
    // Waits for the next fix: every call asks the service again, and one
    // update answers every caller waiting then.
    void locate(FixCompletion completion);

    // Waits for the person's answer; only the first waiting caller makes the
    // system ask, and the answer reaches every caller in order.
    void askLocationPermission(bridge::PermissionAnswer answer) override;

    // The fix's place, through the geocoder; none at once without one.
    void reverseGeocode(const platform::LocationFix& fix, platform::ReverseGeocoder::Completion completion);

    void didUpdateLocations(const std::vector<platform::LocationFix>& fixes) override;
    void didFail(const std::string& description) override;

private:
    void answerAsking(bool granted);
    void answerFixes(std::optional<platform::LocationFix> fix, std::optional<std::string> error);

    core::Environment& m_environment;
    std::unique_ptr<platform::LocationService> m_service;
    std::unique_ptr<platform::ReverseGeocoder> m_geocoder;
    std::vector<bridge::PermissionAnswer> m_asking;
    std::vector<FixCompletion> m_fixes;
    core::WeakPtrFactory<LocationAsk> m_weakFactory { this }; // last member
};

// The family's answer: {latitude, longitude, accuracy}, with city and
// country when the geocoder named the place (each "" when it did not know
// it), or the failure's sentence ("location: not available" when the update
// had no location). The reply comes once the geocoder has answered.
void answerLocation(std::optional<platform::LocationFix> fix, std::optional<std::string> error, const host::BridgeReply& reply);

// The location action: the next fix, answered through answerLocation.
void handleLocationCall(host::BridgeReply reply);

} // namespace media
