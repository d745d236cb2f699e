#include "platform/gtk/GtkPasteboard.h"

#include "core/DispatchQueue.h"
#include "platform/gtk/PngPicture.h"
#include "platform/gtk/DesktopSession.h"
#include "platform/gtk/WaylandClipboardWatch.h"
#include "platform/gtk/X11Selection.h"

#include <gtk/gtk.h>
#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <sstream>
#include <utility>

namespace platform::gtk {

namespace {

// The targets only the program's own content offers: as the Wayland
// clipboard lists them, they tell its own content from another program's.
constexpr const char* kOwnMarkType = "application/x-zelkai-written";
constexpr const char* kEmptyMarkType = "application/x-zelkai-empty";

// How long after an X program's copy the Wayland clipboard may get it from
// XWayland's bridge, and how long after a Wayland copy the bridge's notice
// of an X copy it came from may come.
constexpr auto kBridgeForwardLimit = std::chrono::milliseconds(500);
constexpr auto kBridgeNoticeGrace = std::chrono::milliseconds(150);

std::vector<std::string> atomNames(GdkAtom* atoms, gint count)
{
    std::vector<std::string> names;
    for (gint i = 0; i < count; ++i) {
        gchar* name = gdk_atom_name(atoms[i]);
        if (name)
            names.emplace_back(name);
        g_free(name);
    }
    return names;
}

// Something was read, or the content is one not to be read.
bool holdsContent(const PasteboardContents& contents)
{
    return contents.concealed || contents.text || contents.png || !contents.files.empty() || contents.html || contents.rtf || contents.gif
        || !contents.sourcePages.empty() || contents.skippedPictureBytes;
}

struct TargetsRequest {
    std::shared_ptr<GtkPasteboard::State> state;
    std::uint64_t generation;
};

void foreignTargetsArrived(GtkClipboard*, GdkAtom* atoms, gint count, gpointer data) noexcept
{
    std::unique_ptr<TargetsRequest> request(static_cast<TargetsRequest*>(data));
    auto& state = *request->state;
    // A later change (or an own write) asked again, or has counted already.
    if (request->generation != state.generation)
        return;
    ++state.changeCount;
    state.types = atomNames(atoms, count);
    state.owner.reset();
    state.notifyChanged();
}

void ownerChanged(GtkClipboard* clipboard, GdkEvent* event, gpointer data) noexcept
{
    auto* state = static_cast<std::shared_ptr<GtkPasteboard::State>*>(data);
    GdkWindow* owner = event->owner_change.owner;
    // The owner is one of this program's windows: a write of its own, counted already.
    if (owner && gdk_window_get_window_type(owner) != GDK_WINDOW_FOREIGN)
        return;
    if (!(*state)->selection) {
        auto generation = ++(*state)->generation;
        gtk_clipboard_request_targets(clipboard, foreignTargetsArrived, new TargetsRequest { *state, generation });
        return;
    }
    // The window the notice names, whose program the selection looked up as
    // the notice came.
    unsigned long ownerWindow = 0;
#ifdef GDK_WINDOWING_X11
    if (owner && GDK_IS_X11_WINDOW(owner))
        ownerWindow = gdk_x11_window_get_xid(owner);
#endif
    auto noticed = (*state)->loop->now();
    if ((*state)->wayland) {
        // XWayland's bridge offers what the Wayland clipboard holds, which
        // the Wayland watch counts.
        if (ownerWindow && ownerWindow == (*state)->selection->managerWindow())
            return;
    }
    auto generation = ++(*state)->generation;
    if ((*state)->wayland && ownerWindow)
        (*state)->xCopy = GtkPasteboard::State::XCopy { noticed, generation };
    std::weak_ptr<GtkPasteboard::State> weak = *state;
    // A listener reads the content right after it hears of it: it comes along.
    auto contents = (*state)->changed.empty() ? X11Selection::Contents::No : X11Selection::Contents::Yes;
    auto time = event->owner_change.selection_time;
    (*state)->selection->describe(ownerWindow, time, contents, [weak, generation, noticed](X11Selection::Description description) {
        auto state = weak.lock();
        if (!state)
            return;
        // A later change (or an own write) asked again, or has counted already.
        bool newest = generation == state->generation;
        auto content = description.contents ? ClipboardTakeover::contentOf(*description.contents) : ClipboardTakeover::Content();
        auto decision
            = state->takeover.described(generation, noticed, std::move(description.owner), description.ownerIsManager, newest, content);
        if (!newest) {
            state->overtaken = std::move(description.contents);
            state->overtakenGeneration = generation;
            return;
        }
        auto overtaken = std::exchange(state->overtaken, std::nullopt);
        state->waylandSerial.reset();
        state->types = std::move(description.types);
        state->owner = std::move(decision.owner);
        state->described = generation;
        // The same content, taken over: what was read of it still holds.
        if (!decision.counts)
            return;
        ++state->changeCount;
        // A manager serves what it took over only once it has it all (a
        // second or so for a screenshot): what its maker gave comes first.
        bool maker = decision.tookOver && overtaken && state->overtakenGeneration + 1 == generation && holdsContent(*overtaken);
        state->prefetched = maker ? std::move(overtaken) : std::move(description.contents);
        state->notifyChanged();
    });
}

bool offersOwnMark(const std::vector<std::string>& types)
{
    return std::any_of(types.begin(), types.end(), [](const std::string& type) { return type == kOwnMarkType || type == kEmptyMarkType; });
}

// Whether the bridge could have listed the types of a Wayland content for an
// X program's targets: their names, UTF8_STRING and TEXT as MIME types.
bool handedOn(const std::vector<std::string>& types, const std::vector<std::string>& targets)
{
    std::vector<std::string> named;
    for (const auto& target : targets)
        named.push_back(target == "UTF8_STRING" ? "text/plain;charset=utf-8" : target == "TEXT" ? "text/plain" : target);
    return std::all_of(types.begin(), types.end(), [&](const std::string& type) { return std::find(named.begin(), named.end(), type) != named.end(); });
}

// A new content of the Wayland clipboard, once the bridge's notice of an X
// program's copy it may have come from had the time to come.
void waylandContentSettled(const std::shared_ptr<GtkPasteboard::State>& state, WaylandClipboardWatch::Selection selection,
    core::TimePoint arrived)
{
    // An X program's copy, handed on by the bridge: counted as that copy.
    if (auto copy = state->xCopy; copy && copy->noticed + kBridgeForwardLimit >= arrived) {
        bool described = state->described == copy->generation && !state->waylandSerial;
        if (!described || handedOn(selection.types, state->types)) {
            state->xCopy.reset();
            return;
        }
    }
    auto generation = ++state->generation;
    std::weak_ptr<GtkPasteboard::State> weak = state;
    auto counted = [weak, generation, serial = selection.serial, types = selection.types](std::optional<PasteboardContents> contents) {
        auto state = weak.lock();
        // A later change (or an own write) came first.
        if (!state || generation != state->generation)
            return;
        ++state->changeCount;
        state->types = types;
        // A native program's: Wayland names no maker.
        state->owner.reset();
        state->described = generation;
        state->waylandSerial = serial;
        state->overtaken.reset();
        state->prefetched = std::move(contents);
        state->notifyChanged();
    };
    // A listener reads the content right after it hears of it: it comes along.
    if (state->changed.empty()) {
        counted(std::nullopt);
        return;
    }
    state->wayland->read(selection.serial, selection.types, [counted](PasteboardContents contents) { counted(std::move(contents)); });
}

void waylandContentChanged(const std::shared_ptr<GtkPasteboard::State>& state, std::optional<WaylandClipboardWatch::Selection> selection)
{
    // A cleared clipboard holds nothing to count; the program's own content
    // was counted as it was written.
    if (!selection || !state->wayland || offersOwnMark(selection->types))
        return;
    auto arrived = state->loop->now();
    std::weak_ptr<GtkPasteboard::State> weak = state;
    state->loop->postDelayed(kBridgeNoticeGrace, [weak, selection = std::move(*selection), arrived]() mutable {
        if (auto state = weak.lock(); state && state->wayland)
            waylandContentSettled(state, std::move(selection), arrived);
    });
}

// One read: the targets first, then each kind of content they offer, in turn.
struct ReadRequest {
    GtkClipboard* clipboard;
    Pasteboard::ReadCompletion completion;
    PasteboardContents contents;
    bool wantText = false;
    std::string pictureType; // the image type to read, if any
    bool wantUris = false;
    bool wantCopiedFiles = false;
    bool wantGif = false;
    std::vector<std::string> wantSourcePages;
    std::string readingSourcePage;
};

void nextRead(ReadRequest* request);

void textArrived(GtkClipboard*, const gchar* text, gpointer data) noexcept
{
    auto* request = static_cast<ReadRequest*>(data);
    if (text)
        request->contents.text = text;
    nextRead(request);
}

std::optional<std::string> selectionBytes(GtkSelectionData* selection);

// A picture read on a worker, on its way back to its read on the main loop.
struct ConvertedPicture {
    ReadRequest* request;
    std::optional<std::string> png;
};

void pictureArrived(GtkClipboard*, GtkSelectionData* selection, gpointer data) noexcept
{
    auto* request = static_cast<ReadRequest*>(data);
    gint length = selection ? gtk_selection_data_get_length(selection) : 0;
    std::optional<std::string> bytes;
    if (length > 0 && static_cast<std::size_t>(length) > kLargestPicture)
        request->contents.skippedPictureBytes = static_cast<std::size_t>(length);
    else
        bytes = selectionBytes(selection);
    if (!bytes || isPNG(*bytes)) {
        request->contents.png = std::move(bytes);
        nextRead(request);
        return;
    }
    // Decoding a large picture and writing it out as PNG take long: a worker
    // does both, and the read goes on when it is done.
    core::globalQueue(core::QueuePriority::Utility).async([request, bytes = std::move(*bytes)] {
        auto* converted = new ConvertedPicture { request, pngOf(bytes) };
        g_idle_add(
            [](gpointer data) -> gboolean {
                std::unique_ptr<ConvertedPicture> converted(static_cast<ConvertedPicture*>(data));
                converted->request->contents.png = std::move(converted->png);
                nextRead(converted->request);
                return G_SOURCE_REMOVE;
            },
            converted);
    });
}

void addFileURI(ReadRequest* request, const char* uri)
{
    gchar* path = g_filename_from_uri(uri, nullptr, nullptr);
    if (path)
        request->contents.files.emplace_back(path);
    g_free(path);
}

void urisArrived(GtkClipboard*, gchar** uris, gpointer data) noexcept
{
    auto* request = static_cast<ReadRequest*>(data);
    for (gchar** uri = uris; uri && *uri; ++uri)
        addFileURI(request, *uri);
    nextRead(request);
}

// "copy" or "cut", then one URI a line.
void copiedFilesArrived(GtkClipboard*, GtkSelectionData* selection, gpointer data) noexcept
{
    auto* request = static_cast<ReadRequest*>(data);
    gint length = 0;
    const guchar* bytes = selection ? gtk_selection_data_get_data_with_length(selection, &length) : nullptr;
    if (bytes && length > 0) {
        std::istringstream lines(std::string(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(length)));
        std::string line;
        bool first = true;
        while (std::getline(lines, line)) {
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            if (!std::exchange(first, false) && !line.empty())
                addFileURI(request, line.c_str());
        }
    }
    nextRead(request);
}

std::optional<std::string> selectionBytes(GtkSelectionData* selection)
{
    gint length = 0;
    const guchar* bytes = selection ? gtk_selection_data_get_data_with_length(selection, &length) : nullptr;
    if (!bytes || length <= 0)
        return std::nullopt;
    return std::string(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(length));
}

void gifArrived(GtkClipboard*, GtkSelectionData* selection, gpointer data) noexcept
{
    auto* request = static_cast<ReadRequest*>(data);
    request->contents.gif = selectionBytes(selection);
    nextRead(request);
}

void sourcePageArrived(GtkClipboard*, GtkSelectionData* selection, gpointer data) noexcept
{
    auto* request = static_cast<ReadRequest*>(data);
    if (auto bytes = selectionBytes(selection))
        request->contents.sourcePages[request->readingSourcePage] = std::move(*bytes);
    nextRead(request);
}

// The type a picture is read in: PNG when offered, else the first image type
// other than GIF (read on its own), else GIF.
std::string pictureTypeOf(const std::vector<std::string>& types)
{
    if (std::find(types.begin(), types.end(), "image/png") != types.end())
        return "image/png";
    auto other = std::find_if(types.begin(), types.end(), [](const std::string& type) { return type.starts_with("image/") && type != kGifType; });
    if (other != types.end())
        return *other;
    return std::find(types.begin(), types.end(), kGifType) != types.end() ? kGifType : "";
}

void readTargetsArrived(GtkClipboard*, GdkAtom* atoms, gint count, gpointer data) noexcept
{
    auto* request = static_cast<ReadRequest*>(data);
    request->contents.types = atomNames(atoms, count);
    request->contents.concealed = anyType(request->contents.types, isConcealedType);
    if (!request->contents.concealed && count > 0) {
        request->wantText = gtk_targets_include_text(atoms, count);
        if (gtk_targets_include_image(atoms, count, FALSE))
            request->pictureType = pictureTypeOf(request->contents.types);
        request->wantUris = gtk_targets_include_uri(atoms, count);
        request->wantCopiedFiles = !request->wantUris
            && std::find(request->contents.types.begin(), request->contents.types.end(), kGnomeCopiedFilesType)
                != request->contents.types.end();
        request->wantGif = std::find(request->contents.types.begin(), request->contents.types.end(), kGifType)
            != request->contents.types.end();
        for (const char* type : kSourcePageTypes) {
            if (std::find(request->contents.types.begin(), request->contents.types.end(), type) != request->contents.types.end())
                request->wantSourcePages.emplace_back(type);
        }
    }
    nextRead(request);
}

void nextRead(ReadRequest* request)
{
    if (std::exchange(request->wantText, false)) {
        gtk_clipboard_request_text(request->clipboard, textArrived, request);
        return;
    }
    if (auto type = std::exchange(request->pictureType, std::string()); !type.empty()) {
        gtk_clipboard_request_contents(request->clipboard, gdk_atom_intern(type.c_str(), FALSE), pictureArrived, request);
        return;
    }
    if (std::exchange(request->wantUris, false)) {
        gtk_clipboard_request_uris(request->clipboard, urisArrived, request);
        return;
    }
    if (std::exchange(request->wantCopiedFiles, false)) {
        gtk_clipboard_request_contents(request->clipboard, gdk_atom_intern_static_string(kGnomeCopiedFilesType),
            copiedFilesArrived, request);
        return;
    }
    if (std::exchange(request->wantGif, false)) {
        gtk_clipboard_request_contents(request->clipboard, gdk_atom_intern_static_string(kGifType), gifArrived, request);
        return;
    }
    if (!request->wantSourcePages.empty()) {
        request->readingSourcePage = request->wantSourcePages.back();
        request->wantSourcePages.pop_back();
        gtk_clipboard_request_contents(request->clipboard, gdk_atom_intern(request->readingSourcePage.c_str(), FALSE),
            sourcePageArrived, request);
        return;
    }
    std::unique_ptr<ReadRequest> done(request);
    done->completion(std::move(done->contents));
}

void giveNothing(GtkClipboard*, GtkSelectionData*, guint, gpointer) noexcept { }
void clearNothing(GtkClipboard*, gpointer) noexcept { }

} // namespace

// What the program owns on the clipboard, in each flavour it offers, until
// another owner replaces it.
struct OwnedContent {
    std::shared_ptr<GtkPasteboard::State> state;
    std::uint64_t generation = 0;
    std::optional<std::string> text;
    std::optional<std::string> html;
    std::optional<std::string> rtf;
    std::optional<std::string> gif;
    // Picture bytes that don't decode, offered as they are.
    std::optional<std::string> tiff;
    std::vector<std::string> uris;
    GdkPixbuf* picture = nullptr;

    OwnedContent() = default;
    OwnedContent(const OwnedContent& other)
        : state(other.state)
        , generation(other.generation)
        , text(other.text)
        , html(other.html)
        , rtf(other.rtf)
        , gif(other.gif)
        , tiff(other.tiff)
        , uris(other.uris)
        , picture(other.picture ? GDK_PIXBUF(g_object_ref(other.picture)) : nullptr)
    {
    }
    OwnedContent& operator=(const OwnedContent&) = delete;
    ~OwnedContent()
    {
        if (picture)
            g_object_unref(picture);
    }
};

namespace {

enum OwnedTarget : guint {
    kOwnedText = 1,
    kOwnedHTML,
    kOwnedRTF,
    kOwnedGif,
    kOwnedURIList,
    kOwnedCopiedFiles,
    kOwnedImage,
    kOwnedTiff,
    kOwnedMark
};

constexpr const char* kTiffType = "image/tiff";

void setBytes(GtkSelectionData* selection, const std::string& bytes)
{
    gtk_selection_data_set(selection, gtk_selection_data_get_target(selection), 8, reinterpret_cast<const guchar*>(bytes.data()),
        static_cast<gint>(bytes.size()));
}

std::string uriLines(const std::vector<std::string>& uris, const char* end)
{
    std::string lines;
    for (const auto& uri : uris)
        lines += uri + end;
    return lines;
}

// The handler runs from the loop, never inside the request: a handler that
// writes again would free the content being handed out.
gboolean announceServed(gpointer data) noexcept
{
    std::unique_ptr<std::shared_ptr<GtkPasteboard::State>> state(static_cast<std::shared_ptr<GtkPasteboard::State>*>(data));
    if ((*state)->served)
        (*state)->served();
    return G_SOURCE_REMOVE;
}

// Sets the selection's data from `content` in the flavour `info` names;
// false when the content has none of it.
bool giveContent(const OwnedContent* content, GtkSelectionData* selection, guint info)
{
    switch (info) {
    case kOwnedText:
        if (content->text)
            gtk_selection_data_set_text(selection, content->text->data(), static_cast<gint>(content->text->size()));
        break;
    case kOwnedHTML:
        if (content->html)
            setBytes(selection, *content->html);
        break;
    case kOwnedRTF:
        if (content->rtf)
            setBytes(selection, *content->rtf);
        break;
    case kOwnedGif:
        if (content->gif)
            setBytes(selection, *content->gif);
        break;
    case kOwnedURIList:
        if (!content->uris.empty())
            setBytes(selection, uriLines(content->uris, "\r\n"));
        break;
    case kOwnedCopiedFiles: {
        if (content->uris.empty())
            break;
        // "copy", then one URI a line, with no line feed after the last.
        auto lines = uriLines(content->uris, "\n");
        lines.pop_back();
        setBytes(selection, "copy\n" + lines);
        break;
    }
    case kOwnedImage:
        if (content->picture)
            gtk_selection_data_set_pixbuf(selection, content->picture);
        break;
    case kOwnedTiff:
        if (content->tiff)
            setBytes(selection, *content->tiff);
        break;
    default:
        return false;
    }
    return gtk_selection_data_get_length(selection) >= 0;
}

void giveOwnedContent(GtkClipboard* clipboard, GtkSelectionData* selection, guint info, gpointer data) noexcept
{
    auto* content = static_cast<OwnedContent*>(data);
    auto& state = *content->state;
    // Another program's request is the event being handled; the program's
    // own reads come without one.
    guint32 time = GDK_CURRENT_TIME;
    if (GdkEvent* event = gtk_get_current_event()) {
        if (event->type == GDK_SELECTION_REQUEST)
            time = event->selection.time;
        gdk_event_free(event);
    }
    bool sameRequest = time != GDK_CURRENT_TIME && state.lastServed && state.lastServedFrom == clipboard && state.lastServedTime == time;
    if (sameRequest && state.lastServed->generation != content->generation && giveContent(state.lastServed.get(), selection, info))
        return;
    if (!giveContent(content, selection, info))
        return;
    if (!state.lastServed || state.lastServed->generation != content->generation || state.lastServedFrom != clipboard) {
        auto kept = std::make_shared<OwnedContent>(*content);
        kept->state.reset();
        state.lastServed = std::move(kept);
    }
    state.lastServedFrom = clipboard;
    state.lastServedTime = time;
    if (content->generation == state.generation)
        g_idle_add(announceServed, new std::shared_ptr<GtkPasteboard::State>(content->state));
}

void clearOwnedContent(GtkClipboard*, gpointer data) noexcept
{
    delete static_cast<OwnedContent*>(data);
}

GdkPixbuf* decodedPicture(const std::string& bytes)
{
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
    bool loaded = gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(bytes.data()), bytes.size(), nullptr);
    loaded = gdk_pixbuf_loader_close(loader, nullptr) && loaded;
    GdkPixbuf* pixbuf = loaded ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr;
    if (pixbuf)
        g_object_ref(pixbuf);
    g_object_unref(loader);
    return pixbuf;
}

} // namespace

GtkPasteboard::GtkPasteboard(core::EventLoop& loop)
    : m_clipboard(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD))
{
#ifdef GDK_WINDOWING_X11
    GdkDisplay* display = gdk_display_get_default();
    if (display && GDK_IS_X11_DISPLAY(display)) {
        m_selection = std::make_unique<X11Selection>(loop, gdk_display_get_name(display));
        m_state->selection = m_selection.get();
    }
#endif
    m_state->loop = &loop;
    // In a Wayland session, the Wayland clipboard is watched where the
    // compositor lets a program do so; until it says, copies reach the
    // program through XWayland alone.
    if (m_selection && DesktopSession::isWayland()) {
        std::weak_ptr<State> weak = m_state;
        WaylandClipboardWatch::Handlers handlers;
        handlers.started = [weak](bool started) {
            auto state = weak.lock();
            if (!state)
                return;
            state->wayland = started ? state->waylandWatch : nullptr;
            state->waylandRefused = !started;
        };
        handlers.changed = [weak](std::optional<WaylandClipboardWatch::Selection> selection) {
            if (auto state = weak.lock())
                waylandContentChanged(state, std::move(selection));
        };
        m_wayland = std::make_unique<WaylandClipboardWatch>(loop, std::move(handlers));
        m_state->waylandWatch = m_wayland.get();
    }
    // The handler's data lives as long as the connection.
    m_ownerChangeHandler = g_signal_connect_data(m_clipboard, "owner-change", G_CALLBACK(ownerChanged),
        new std::shared_ptr<State>(m_state),
        [](gpointer data, GClosure*) { delete static_cast<std::shared_ptr<State>*>(data); }, GConnectFlags(0));
}

GtkPasteboard::~GtkPasteboard()
{
    g_signal_handler_disconnect(m_clipboard, m_ownerChangeHandler);
    m_state->selection = nullptr;
    m_state->wayland = nullptr;
    m_state->waylandWatch = nullptr;
}

bool GtkPasteboard::seesEveryCopy() const
{
    return !m_state->waylandRefused;
}

std::int64_t GtkPasteboard::changeCount() const
{
    return m_state->changeCount;
}

std::vector<std::string> GtkPasteboard::types() const
{
    return m_state->types;
}

std::optional<PasteboardOwner> GtkPasteboard::owner() const
{
    return m_state->owner;
}

int GtkPasteboard::addChangeHandler(ChangeHandler handler)
{
    m_state->changed.emplace(++m_state->lastHandler, std::move(handler));
    return m_state->lastHandler;
}

void GtkPasteboard::removeChangeHandler(int handler)
{
    m_state->changed.erase(handler);
}

// Each handler there when the change came, even when one removes another.
void GtkPasteboard::State::notifyChanged()
{
    std::vector<int> ids;
    for (const auto& entry : changed)
        ids.push_back(entry.first);
    for (int id : ids) {
        auto handler = changed.find(id);
        if (handler != changed.end())
            handler->second();
    }
}

void GtkPasteboard::read(ReadCompletion completion)
{
    if (m_selection) {
        // Another program's types just read need no second asking.
        bool described = m_state->described == m_state->generation;
        if (described && m_state->prefetched) {
            completion(*m_state->prefetched);
            return;
        }
        if (described && m_state->waylandSerial && m_state->wayland) {
            m_state->wayland->read(*m_state->waylandSerial, m_state->types, std::move(completion));
            return;
        }
        m_selection->read(described ? m_state->types : std::vector<std::string>(), std::move(completion));
        return;
    }
    auto* request = new ReadRequest { m_clipboard, std::move(completion), {} };
    gtk_clipboard_request_targets(m_clipboard, readTargetsArrived, request);
}

namespace {

void dataArrived(GtkClipboard*, GtkSelectionData* selection, gpointer data) noexcept
{
    std::unique_ptr<Pasteboard::DataCompletion> completion(static_cast<Pasteboard::DataCompletion*>(data));
    (*completion)(selectionBytes(selection));
}

} // namespace

void GtkPasteboard::readData(const std::string& type, DataCompletion completion)
{
    if (m_state->waylandSerial && m_state->wayland && m_state->described == m_state->generation) {
        m_state->wayland->readData(*m_state->waylandSerial, type, isImageType(type) ? kLargestPicture : kLargestSelectionTransfer,
            std::move(completion));
        return;
    }
    if (m_selection) {
        m_selection->readData(type, isImageType(type) ? kLargestPicture : X11Selection::kLargestTransfer, std::move(completion));
        return;
    }
    gtk_clipboard_request_contents(m_clipboard, gdk_atom_intern(type.c_str(), FALSE), dataArrived,
        new DataCompletion(std::move(completion)));
}

void GtkPasteboard::ownWrite(std::vector<std::string> types, ClipboardTakeover::Content content)
{
    ++m_state->generation;
    ++m_state->changeCount;
    m_state->takeover.ownContent(m_state->generation, m_state->loop->now(), std::move(content));
    m_state->types = std::move(types);
    m_state->owner.reset();
    m_state->prefetched.reset();
    m_state->overtaken.reset();
    m_state->waylandSerial.reset();
}

void GtkPasteboard::clear()
{
    // Owning the clipboard with nothing readable to offer empties it for
    // everyone; GTK takes ownership only with at least one target.
    static const GtkTargetEntry nothing[] = { { const_cast<gchar*>(kEmptyMarkType), 0, 0 } };
    gtk_clipboard_set_with_data(m_clipboard, nothing, 1, giveNothing, clearNothing, nullptr);
    ownWrite({}, {});
    m_written.reset();
}

void GtkPasteboard::setServedHandler(ServedHandler handler)
{
    m_state->served = std::move(handler);
}

namespace {

GtkTargetList* targetsOf(const OwnedContent& content)
{
    GtkTargetList* list = gtk_target_list_new(nullptr, 0);
    if (content.gif)
        gtk_target_list_add(list, gdk_atom_intern_static_string(kGifType), 0, kOwnedGif);
    if (!content.uris.empty()) {
        gtk_target_list_add(list, gdk_atom_intern_static_string(kURIListType), 0, kOwnedURIList);
        gtk_target_list_add(list, gdk_atom_intern_static_string(kGnomeCopiedFilesType), 0, kOwnedCopiedFiles);
    }
    if (content.html)
        gtk_target_list_add(list, gdk_atom_intern_static_string("text/html"), 0, kOwnedHTML);
    if (content.rtf)
        gtk_target_list_add(list, gdk_atom_intern_static_string("text/rtf"), 0, kOwnedRTF);
    if (content.text)
        gtk_target_list_add_text_targets(list, kOwnedText);
    if (content.picture)
        gtk_target_list_add_image_targets(list, kOwnedImage, TRUE);
    if (content.tiff)
        gtk_target_list_add(list, gdk_atom_intern_static_string(kTiffType), 0, kOwnedTiff);
    // XWayland's bridge hands the content on to the Wayland clipboard, where
    // the mark tells it from another program's.
    if (content.state && content.state->wayland)
        gtk_target_list_add(list, gdk_atom_intern_static_string(kOwnMarkType), 0, kOwnedMark);
    return list;
}

// Owns the selection with the content; the names of the targets offered, none when it couldn't.
std::optional<std::vector<std::string>> ownSelection(GtkClipboard* clipboard, OwnedContent* owned)
{
    GtkTargetList* list = targetsOf(*owned);
    gint count = 0;
    GtkTargetEntry* targets = gtk_target_table_new_from_list(list, &count);
    std::vector<std::string> types;
    for (gint i = 0; i < count; ++i)
        if (targets[i].info != kOwnedMark)
            types.emplace_back(targets[i].target);
    bool set = count > 0
        && gtk_clipboard_set_with_data(clipboard, targets, static_cast<guint>(count), giveOwnedContent, clearOwnedContent, owned);
    gtk_target_table_free(targets, count);
    gtk_target_list_unref(list);
    if (!set)
        return std::nullopt;
    return types;
}

} // namespace

bool GtkPasteboard::own(std::unique_ptr<OwnedContent> content)
{
    // The content counts from here: a request may come as soon as it is owned.
    content->state = m_state;
    content->generation = m_state->generation + 1;
    auto kept = std::make_unique<OwnedContent>(*content);
    auto* owned = content.release();
    auto types = ownSelection(m_clipboard, owned);
    if (!types) {
        delete owned;
        return false;
    }
    std::vector<std::filesystem::path> files;
    for (const auto& uri : kept->uris) {
        if (gchar* path = g_filename_from_uri(uri.c_str(), nullptr, nullptr)) {
            files.emplace_back(path);
            g_free(path);
        }
    }
    ownWrite(std::move(*types), ClipboardTakeover::ownContentOf(kept->text, kept->html, files, kept->gif, kept->picture || kept->tiff));
    m_written = std::move(kept);
    return true;
}

void GtkPasteboard::offerAsSelection()
{
    // Only the program's own content, while it is still the clipboard's.
    if (!m_written || m_written->generation != m_state->generation)
        return;
    auto* owned = new OwnedContent(*m_written);
    if (!ownSelection(gtk_clipboard_get(GDK_SELECTION_PRIMARY), owned))
        delete owned;
}

void GtkPasteboard::writeText(const std::string& text)
{
    auto content = std::make_unique<OwnedContent>();
    content->text = text;
    own(std::move(content));
}

void GtkPasteboard::writeRichText(const std::string& html, const std::optional<std::string>& rtf, const std::string& plain)
{
    auto content = std::make_unique<OwnedContent>();
    content->html = html;
    content->rtf = rtf;
    content->text = plain;
    own(std::move(content));
}

void GtkPasteboard::writeImage(const std::string& png)
{
    auto content = std::make_unique<OwnedContent>();
    content->picture = decodedPicture(png);
    // Bytes the loader can't read still go on the clipboard, as they are.
    if (!content->picture)
        content->tiff = png;
    if (!own(std::move(content)))
        clear();
}

void GtkPasteboard::writeGif(const std::string& gif)
{
    auto content = std::make_unique<OwnedContent>();
    content->gif = gif;
    content->picture = decodedPicture(gif);
    if (!own(std::move(content)))
        clear();
}

void GtkPasteboard::writeFiles(const std::vector<std::filesystem::path>& files)
{
    auto content = std::make_unique<OwnedContent>();
    for (const auto& file : files) {
        gchar* uri = g_filename_to_uri(file.c_str(), nullptr, nullptr);
        if (uri)
            content->uris.emplace_back(uri);
        g_free(uri);
    }
    if (content->uris.empty() || !own(std::move(content)))
        clear();
}

} // namespace platform::gtk
