#include "platform/gtk/WaylandClipboardWatch.h"

#include "core/EventLoop.h"
#include "core/Log.h"
#include "platform/gtk/SelectionContents.h"
#include "wlr-data-control-unstable-v1-client-protocol.h"

#include <wayland-client.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <utility>

namespace platform::gtk {

namespace {

// How long the owner may take to send the next piece.
constexpr int kStepTimeLimitMs = 3000;

} // namespace

// The C listeners, each forwarding to the watch.
struct WaylandClipboardWatch::Listeners {
    static void global(void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t) noexcept
    {
        auto* watch = static_cast<WaylandClipboardWatch*>(data);
        if (std::strcmp(interface, wl_seat_interface.name) == 0 && !watch->m_seat)
            watch->m_seat = static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
        else if (std::strcmp(interface, zwlr_data_control_manager_v1_interface.name) == 0 && !watch->m_manager)
            watch->m_manager = static_cast<zwlr_data_control_manager_v1*>(
                wl_registry_bind(registry, name, &zwlr_data_control_manager_v1_interface, 1));
    }
    static void globalRemoved(void*, wl_registry*, uint32_t) noexcept { }
    static constexpr wl_registry_listener registry { global, globalRemoved };

    static void offer(void* data, zwlr_data_control_offer_v1* offer, const char* type) noexcept
    {
        static_cast<WaylandClipboardWatch*>(data)->offered(offer, type);
    }
    static constexpr zwlr_data_control_offer_v1_listener offerListener { offer };

    static void dataOffer(void* data, zwlr_data_control_device_v1*, zwlr_data_control_offer_v1* offer) noexcept
    {
        auto* watch = static_cast<WaylandClipboardWatch*>(data);
        watch->m_pending[offer];
        zwlr_data_control_offer_v1_add_listener(offer, &offerListener, watch);
    }
    static void selection(void* data, zwlr_data_control_device_v1*, zwlr_data_control_offer_v1* offer) noexcept
    {
        static_cast<WaylandClipboardWatch*>(data)->selected(offer);
    }
    static void finished(void* data, zwlr_data_control_device_v1*) noexcept
    {
        // The seat is gone; the watch hears of nothing more.
        auto* watch = static_cast<WaylandClipboardWatch*>(data);
        std::uint64_t one = 1;
        [[maybe_unused]] auto written = ::write(watch->m_stopFd, &one, sizeof one);
    }
    static constexpr zwlr_data_control_device_v1_listener device { dataOffer, selection, finished };
};

WaylandClipboardWatch::WaylandClipboardWatch(core::EventLoop& loop, Handlers handlers)
    : m_loop(loop)
    , m_handlers(std::move(handlers))
    , m_stopFd(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))
{
    m_thread = std::thread([this] { run(); });
}

WaylandClipboardWatch::~WaylandClipboardWatch()
{
    std::uint64_t one = 1;
    [[maybe_unused]] auto written = ::write(m_stopFd, &one, sizeof one);
    m_thread.join();
    if (m_stopFd >= 0)
        ::close(m_stopFd);
}

void WaylandClipboardWatch::run()
{
    auto report = [this](bool started) { m_loop.post([started, handler = m_handlers.started] { handler(started); }); };
    m_display = m_stopFd >= 0 ? wl_display_connect(nullptr) : nullptr;
    if (!m_display) {
        report(false);
        return;
    }
    auto* registry = wl_display_get_registry(m_display);
    wl_registry_add_listener(registry, &Listeners::registry, this);
    wl_display_roundtrip(m_display);
    if (m_seat && m_manager) {
        m_device = zwlr_data_control_manager_v1_get_data_device(m_manager, m_seat);
        zwlr_data_control_device_v1_add_listener(m_device, &Listeners::device, this);
        report(true);
        pollfd descriptors[] = { { wl_display_get_fd(m_display), POLLIN, 0 }, { m_stopFd, POLLIN, 0 } };
        for (;;) {
            while (wl_display_prepare_read(m_display) != 0)
                wl_display_dispatch_pending(m_display);
            wl_display_flush(m_display);
            if (::poll(descriptors, 2, -1) < 0 && errno != EINTR) {
                wl_display_cancel_read(m_display);
                break;
            }
            if (descriptors[1].revents) {
                wl_display_cancel_read(m_display);
                break;
            }
            if ((descriptors[0].revents & POLLIN) ? wl_display_read_events(m_display) < 0 : (wl_display_cancel_read(m_display), false))
                break;
            if (descriptors[0].revents & (POLLERR | POLLHUP))
                break;
            if (wl_display_dispatch_pending(m_display) < 0)
                break;
        }
    } else {
        report(false);
    }
    {
        std::lock_guard lock(m_mutex);
        if (m_current)
            zwlr_data_control_offer_v1_destroy(m_current);
        m_current = nullptr;
        ++m_serial;
    }
    for (auto& [offer, types] : m_pending)
        zwlr_data_control_offer_v1_destroy(offer);
    m_pending.clear();
    if (m_device)
        zwlr_data_control_device_v1_destroy(m_device);
    if (m_manager)
        zwlr_data_control_manager_v1_destroy(m_manager);
    if (m_seat)
        wl_seat_destroy(m_seat);
    wl_registry_destroy(registry);
    std::lock_guard lock(m_mutex);
    wl_display_disconnect(m_display);
    m_display = nullptr;
}

void WaylandClipboardWatch::offered(zwlr_data_control_offer_v1* offer, const char* type)
{
    auto pending = m_pending.find(offer);
    if (pending != m_pending.end())
        pending->second.emplace_back(type);
}

void WaylandClipboardWatch::selected(zwlr_data_control_offer_v1* offer)
{
    std::optional<Selection> selection;
    // The first names what the clipboard held before: no copy of now.
    bool first = !std::exchange(m_heardFirst, true);
    {
        std::lock_guard lock(m_mutex);
        if (m_current)
            zwlr_data_control_offer_v1_destroy(m_current);
        m_current = offer;
        ++m_serial;
        if (offer) {
            auto pending = m_pending.find(offer);
            selection = Selection { m_serial, pending != m_pending.end() ? std::move(pending->second) : std::vector<std::string>() };
            if (pending != m_pending.end())
                m_pending.erase(pending);
        }
    }
    if (!first)
        m_loop.post([selection = std::move(selection), handler = m_handlers.changed]() mutable { handler(std::move(selection)); });
}

SelectionTransfer WaylandClipboardWatch::take(std::uint64_t serial, const std::string& type, std::size_t limit)
{
    SelectionTransfer taken;
    int pipe[2];
    if (::pipe2(pipe, O_CLOEXEC) != 0)
        return taken;
    {
        std::lock_guard lock(m_mutex);
        if (!m_current || serial != m_serial || !m_display) {
            ::close(pipe[0]);
            ::close(pipe[1]);
            return taken;
        }
        zwlr_data_control_offer_v1_receive(m_current, type.c_str(), pipe[1]);
        wl_display_flush(m_display);
    }
    ::close(pipe[1]);
    std::string bytes;
    char buffer[65536];
    for (;;) {
        pollfd descriptor { pipe[0], POLLIN, 0 };
        int ready = ::poll(&descriptor, 1, kStepTimeLimitMs);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            break;
        auto count = ::read(pipe[0], buffer, sizeof buffer);
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0)
            break;
        if (count == 0) {
            taken.bytes = std::move(bytes);
            break;
        }
        bytes.append(buffer, static_cast<std::size_t>(count));
        if (bytes.size() > limit) {
            taken.oversize = bytes.size();
            break;
        }
    }
    ::close(pipe[0]);
    return taken;
}

void WaylandClipboardWatch::read(std::uint64_t serial, std::vector<std::string> types, std::function<void(PasteboardContents)> completion)
{
    m_queue.async(
        m_loop,
        [this, serial, types = std::move(types)]() mutable {
            return readSelectionContents(
                std::move(types), [this, serial](const std::string& type, std::size_t limit) { return take(serial, type, limit); });
        },
        std::move(completion));
}

void WaylandClipboardWatch::readData(std::uint64_t serial, std::string type, std::size_t limit,
    std::function<void(std::optional<std::string>)> completion)
{
    m_queue.async(
        m_loop,
        [this, serial, type = std::move(type), limit] {
            auto taken = take(serial, type, limit);
            if (taken.oversize)
                core::logLine("Clipboard data not read: over " + std::to_string(limit) + " bytes of " + type);
            return taken.bytes;
        },
        std::move(completion));
}

} // namespace platform::gtk
