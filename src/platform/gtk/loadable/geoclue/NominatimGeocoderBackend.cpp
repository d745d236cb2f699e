#include "platform/gtk/loadable/geoclue/NominatimGeocoderBackend.h"

#include "core/EventLoop.h"
#include "platform/gtk/GObjectPtr.h"

#include <geocode-glib/geocode-glib.h>

#include <set>

namespace platform::gtk {

namespace {

struct Request;

} // namespace

struct NominatimGeocoderBackend::State {
    State(core::EventLoop& loop, std::chrono::milliseconds timeLimit) : loop(loop), timeLimit(timeLimit) { }

    core::EventLoop& loop;
    std::chrono::milliseconds timeLimit;
    GObjectPtr<GeocodeNominatim> backend; // none: the library's own server
    bool alive = true; // false once the geocoder is gone: nothing more is answered
    std::set<Request*> requests;
};

namespace {

using State = NominatimGeocoderBackend::State;

// One position on its way; freed when the library hands its answer back,
// which may be long after the caller had its answer.
struct Request {
    std::weak_ptr<State> state;
    GObjectPtr<GCancellable> cancellable;
    ReverseGeocoder::Completion completion;
    core::TaskId timer = 0;
};

std::string text(const char* value)
{
    return value ? value : "";
}

void resolved(GObject* source, GAsyncResult* result, gpointer data) noexcept
{
    std::unique_ptr<Request> request(static_cast<Request*>(data));
    auto reverse = GObjectPtr<GeocodeReverse>::adopt(GEOCODE_REVERSE(source));
    GErrorPtr error;
    auto place = GObjectPtr<GeocodePlace>::adopt(geocode_reverse_resolve_finish(reverse.get(), result, error.out()));
    auto state = request->state.lock();
    // Answered already at the time limit, or the geocoder is gone.
    if (!state || !state->alive || state->requests.erase(request.get()) == 0)
        return;
    if (request->timer != 0)
        state->loop.cancel(request->timer);
    std::optional<Placemark> placemark;
    if (place)
        placemark = Placemark { text(geocode_place_get_town(place.get())), text(geocode_place_get_country(place.get())) };
    request->completion(std::move(placemark));
}

} // namespace

NominatimGeocoderBackend::NominatimGeocoderBackend(core::EventLoop& loop, std::string address, std::chrono::milliseconds timeLimit)
    : m_state(std::make_shared<State>(loop, timeLimit))
{
    if (!address.empty())
        m_state->backend = GObjectPtr<GeocodeNominatim>::adopt(geocode_nominatim_new(address.c_str(), ""));
}

NominatimGeocoderBackend::~NominatimGeocoderBackend()
{
    m_state->alive = false;
    for (auto* request : m_state->requests) {
        if (request->timer != 0)
            m_state->loop.cancel(request->timer);
        g_cancellable_cancel(request->cancellable.get());
    }
    m_state->requests.clear();
}

void NominatimGeocoderBackend::reverseGeocode(const LocationFix& fix, Completion completion)
{
    auto location = GObjectPtr<GeocodeLocation>::adopt(geocode_location_new(fix.latitude, fix.longitude, fix.accuracy));
    GeocodeReverse* reverse = geocode_reverse_new_for_location(location.get());
    if (m_state->backend)
        geocode_reverse_set_backend(reverse, GEOCODE_BACKEND(m_state->backend.get()));
    auto* request = new Request { m_state, GObjectPtr<GCancellable>::adopt(g_cancellable_new()), std::move(completion), 0 };
    m_state->requests.insert(request);
    // At the limit the caller has its answer, without a place; the request
    // is cancelled, and its late answer, whenever it comes, goes nowhere.
    request->timer = m_state->loop.postDelayed(m_state->timeLimit, [weak = std::weak_ptr<State>(m_state), request] {
        auto state = weak.lock();
        if (!state || state->requests.erase(request) == 0)
            return;
        request->timer = 0;
        g_cancellable_cancel(request->cancellable.get());
        auto completion = std::move(request->completion);
        completion(std::nullopt);
    });
    // The reverse object is the call's own until its answer.
    geocode_reverse_resolve_async(reverse, request->cancellable.get(), resolved, request);
}

} // namespace platform::gtk
