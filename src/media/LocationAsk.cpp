#include "media/LocationAsk.h"

#include "core/Environment.h"
#include "core/EventLoop.h"
#include "platform/Permissions.h"
#include "platform/Platform.h"

#include <nlohmann/json.hpp>

#include <utility>

namespace media {

LocationAsk::LocationAsk(core::Environment& environment)
    : m_environment(environment)
{
}

LocationAsk::~LocationAsk()
{
    if (m_service)
        m_service->setDelegate(nullptr);
}

LocationAsk& LocationAsk::shared()
{
    return core::env().shared<LocationAsk>();
}

void LocationAsk::setService(std::unique_ptr<platform::LocationService> service)
{
    if (m_service)
        m_service->setDelegate(nullptr);
    m_service = std::move(service);
    if (m_service)
        m_service->setDelegate(this);
}

void LocationAsk::setGeocoder(std::unique_ptr<platform::ReverseGeocoder> geocoder)
{
    m_geocoder = std::move(geocoder);
}

void LocationAsk::reverseGeocode(const platform::LocationFix& fix, platform::ReverseGeocoder::Completion completion)
{
    if (m_geocoder)
        m_geocoder->reverseGeocode(fix, std::move(completion));
    else
        completion(std::nullopt);
}

void LocationAsk::locate(FixCompletion completion)
{
    m_fixes.push_back(std::move(completion));
    if (m_service) {
        m_service->requestLocation();
        return;
    }
    m_environment.loop().post([weak = m_weakFactory.makeWeakPtr()] {
        if (auto* self = weak.get())
            self->didFail("this computer has no location service");
    });
}

void LocationAsk::askLocationPermission(bridge::PermissionAnswer answer)
{
    m_asking.push_back(std::move(answer));
    if (m_asking.size() > 1)
        return; // the person is being asked already
    m_environment.platform().permissions().request("location", [weak = m_weakFactory.makeWeakPtr()](bool granted) {
        if (auto* self = weak.get())
            self->answerAsking(granted);
    });
}

void LocationAsk::answerAsking(bool granted)
{
    auto asking = std::exchange(m_asking, {});
    for (auto& answer : asking)
        answer(granted);
}

void LocationAsk::didUpdateLocations(const std::vector<platform::LocationFix>& fixes)
{
    answerFixes(fixes.empty() ? std::nullopt : std::optional(fixes.back()), std::nullopt);
}

void LocationAsk::didFail(const std::string& description)
{
    // The desktop refused the program its location: its refusal, not the service's words.
    if (m_environment.platform().permissions().status("location") == platform::PermissionState::Refused) {
        answerFixes(std::nullopt, bridge::permissionDeniedText(m_environment, "location"));
        return;
    }
    answerFixes(std::nullopt, "location: " + description);
}

void LocationAsk::answerFixes(std::optional<platform::LocationFix> fix, std::optional<std::string> error)
{
    // Emptied first: a caller that asks again from its completion waits for the next fix.
    auto waiting = std::exchange(m_fixes, {});
    for (auto& completion : waiting)
        completion(fix, error);
}

void answerLocation(std::optional<platform::LocationFix> fix, std::optional<std::string> error, const host::BridgeReply& reply)
{
    if (!fix) {
        std::string sentence = error.value_or("location: not available");
        reply(nullptr, &sentence);
        return;
    }
    nlohmann::json answer = { { "latitude", fix->latitude }, { "longitude", fix->longitude }, { "accuracy", fix->accuracy } };
    // Each caller's own geocoding; one that fails answers the position alone.
    LocationAsk::shared().reverseGeocode(*fix, [answer = std::move(answer), reply](std::optional<platform::Placemark> place) mutable {
        if (place) {
            answer["city"] = place->locality;
            answer["country"] = place->country;
        }
        reply(&answer, nullptr);
    });
}

void handleLocationCall(host::BridgeReply reply)
{
    LocationAsk::shared().locate([reply = std::move(reply)](std::optional<platform::LocationFix> fix, std::optional<std::string> error) {
        answerLocation(std::move(fix), std::move(error), reply);
    });
}

} // namespace media
