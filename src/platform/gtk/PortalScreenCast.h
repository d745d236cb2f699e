#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

typedef struct _GCancellable GCancellable;
typedef struct _GDBusConnection GDBusConnection;
typedef struct _GError GError;
typedef struct _GVariant GVariant;

namespace platform::gtk {

class PortalRequest;

// One share of a monitor by the desktop portal's ScreenCast: the portal's own
// chooser asks the person which screen, then PipeWire carries its frames.
// The share lasts as long as this object. Main thread only; `done` runs once,
// on the main loop, never after this is destroyed.
class PortalScreenCast {
public:
    // The shared monitor's stream.
    struct Stream {
        int fd = -1; // the PipeWire remote; this object keeps it open
        std::uint32_t node = 0;
        // Where the monitor lies and its size, in the desktop's coordinates;
        // none when the portal doesn't say.
        std::optional<int> x, y, width, height;
        bool cursorInFrames = false; // the pointer is drawn into the frames
        bool cursorMetadata = false; // the pointer comes beside each frame
    };
    enum class Outcome {
        Shared,
        // The person cancelled the chooser, or the desktop shares no screen.
        Refused,
        Failed,
    };
    struct Answer {
        Outcome outcome = Outcome::Failed;
        Stream stream;
        std::string error; // why it failed
        // The portal's token for this choice, to give the next share; empty when it gave none.
        std::string restoreToken;
    };

    // What to cut off each side of the stream's frames to leave an area of
    // the screen given in pixels; none when the area is not all on it.
    struct Crop {
        int left = 0, top = 0, right = 0, bottom = 0;
        bool operator==(const Crop&) const = default;
    };
    // `scale`: pixels per unit of the desktop's coordinates.
    static std::optional<Crop> cropOf(const Stream& stream, int x, int y, int width, int height, double scale);

    // `restoreToken` names the choice kept from an earlier share, if any: the
    // portal then shares that screen without asking again.
    PortalScreenCast(bool showsCursor, std::string restoreToken);
    ~PortalScreenCast();
    PortalScreenCast(const PortalScreenCast&) = delete;
    PortalScreenCast& operator=(const PortalScreenCast&) = delete;

    void start(std::function<void(const Answer&)> done);

private:
    enum class Step { CreateSession, SelectSources, Start };
    // Calls a method that answers through a Request object's Response signal.
    void request(Step step, const char* method, GVariant* parameters, const std::string& token);
    void responded(Step step, std::uint32_t code, GVariant* results);
    void selectSources(std::uint32_t cursorModes);
    void openRemote();
    void finish(Outcome outcome, std::string error = {});
    void callFailed(const GError* error);

    bool m_showsCursor;
    std::string m_restoreToken;
    std::string m_newRestoreToken;
    GDBusConnection* m_bus = nullptr;
    GCancellable* m_cancellable = nullptr;
    std::unique_ptr<PortalRequest> m_request;
    unsigned m_idle = 0;
    Step m_step = Step::CreateSession;
    std::string m_session;
    Stream m_stream;
    std::function<void(const Answer&)> m_done;
};

} // namespace platform::gtk
