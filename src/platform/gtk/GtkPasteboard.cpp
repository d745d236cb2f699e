#include "platform/gtk/GtkPasteboard.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <optional>
#include <sstream>
#include <utility>

namespace platform::gtk {

namespace {

constexpr const char* kGnomeCopiedFiles = "x-special/gnome-copied-files";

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
}

void ownerChanged(GtkClipboard* clipboard, GdkEvent* event, gpointer data) noexcept
{
    auto* state = static_cast<std::shared_ptr<GtkPasteboard::State>*>(data);
    GdkWindow* owner = event->owner_change.owner;
    // The owner is one of this program's windows: a write of its own, counted already.
    if (owner && gdk_window_get_window_type(owner) != GDK_WINDOW_FOREIGN)
        return;
    auto generation = ++(*state)->generation;
    gtk_clipboard_request_targets(clipboard, foreignTargetsArrived, new TargetsRequest { *state, generation });
}

// One read: the targets first, then each kind of content they offer, in turn.
struct ReadRequest {
    GtkClipboard* clipboard;
    Pasteboard::ReadCompletion completion;
    PasteboardContents contents;
    bool wantText = false;
    bool wantImage = false;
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

void imageArrived(GtkClipboard*, GdkPixbuf* pixbuf, gpointer data) noexcept
{
    auto* request = static_cast<ReadRequest*>(data);
    gchar* buffer = nullptr;
    gsize size = 0;
    if (pixbuf && gdk_pixbuf_save_to_buffer(pixbuf, &buffer, &size, "png", nullptr, nullptr))
        request->contents.png = std::string(buffer, size);
    g_free(buffer);
    nextRead(request);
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

void readTargetsArrived(GtkClipboard*, GdkAtom* atoms, gint count, gpointer data) noexcept
{
    auto* request = static_cast<ReadRequest*>(data);
    request->contents.types = atomNames(atoms, count);
    request->contents.concealed = anyType(request->contents.types, isConcealedType);
    if (!request->contents.concealed && count > 0) {
        request->wantText = gtk_targets_include_text(atoms, count);
        request->wantImage = gtk_targets_include_image(atoms, count, FALSE);
        request->wantUris = gtk_targets_include_uri(atoms, count);
        request->wantCopiedFiles = !request->wantUris
            && std::find(request->contents.types.begin(), request->contents.types.end(), kGnomeCopiedFiles)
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
    if (std::exchange(request->wantImage, false)) {
        gtk_clipboard_request_image(request->clipboard, imageArrived, request);
        return;
    }
    if (std::exchange(request->wantUris, false)) {
        gtk_clipboard_request_uris(request->clipboard, urisArrived, request);
        return;
    }
    if (std::exchange(request->wantCopiedFiles, false)) {
        gtk_clipboard_request_contents(request->clipboard, gdk_atom_intern_static_string(kGnomeCopiedFiles),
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

// A formatted text the program owns on the clipboard, until another owner replaces it.
struct RichContent {
    std::string html;
    std::optional<std::string> rtf;
    std::string plain;
};

enum RichTarget : guint { kRichHTML = 1, kRichRTF, kRichPlain };

void giveRichContent(GtkClipboard*, GtkSelectionData* selection, guint info, gpointer data) noexcept
{
    auto* content = static_cast<RichContent*>(data);
    auto give = [selection](const std::string& bytes) {
        gtk_selection_data_set(selection, gtk_selection_data_get_target(selection), 8,
            reinterpret_cast<const guchar*>(bytes.data()), static_cast<gint>(bytes.size()));
    };
    if (info == kRichHTML)
        give(content->html);
    else if (info == kRichRTF && content->rtf)
        give(*content->rtf);
    else
        gtk_selection_data_set_text(selection, content->plain.data(), static_cast<gint>(content->plain.size()));
}

void clearRichContent(GtkClipboard*, gpointer data) noexcept
{
    delete static_cast<RichContent*>(data);
}

} // namespace

GtkPasteboard::GtkPasteboard()
    : m_clipboard(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD))
{
    // The handler's data lives as long as the connection.
    m_ownerChangeHandler = g_signal_connect_data(m_clipboard, "owner-change", G_CALLBACK(ownerChanged),
        new std::shared_ptr<State>(m_state),
        [](gpointer data, GClosure*) { delete static_cast<std::shared_ptr<State>*>(data); }, GConnectFlags(0));
}

GtkPasteboard::~GtkPasteboard()
{
    g_signal_handler_disconnect(m_clipboard, m_ownerChangeHandler);
}

std::int64_t GtkPasteboard::changeCount() const
{
    return m_state->changeCount;
}

std::vector<std::string> GtkPasteboard::types() const
{
    return m_state->types;
}

void GtkPasteboard::read(ReadCompletion completion)
{
    auto* request = new ReadRequest { m_clipboard, std::move(completion), {} };
    gtk_clipboard_request_targets(m_clipboard, readTargetsArrived, request);
}

void GtkPasteboard::ownWrite(std::vector<std::string> types)
{
    ++m_state->generation;
    ++m_state->changeCount;
    m_state->types = std::move(types);
}

void GtkPasteboard::clear()
{
    // Owning the clipboard with nothing readable to offer empties it for
    // everyone; GTK takes ownership only with at least one target.
    static const GtkTargetEntry nothing[] = { { const_cast<gchar*>("application/x-zelkai-empty"), 0, 0 } };
    gtk_clipboard_set_with_data(m_clipboard, nothing, 1, giveNothing, clearNothing, nullptr);
    ownWrite({});
}

void GtkPasteboard::writeText(const std::string& text)
{
    gtk_clipboard_set_text(m_clipboard, text.data(), static_cast<gint>(text.size()));
    ownWrite({ "UTF8_STRING", "text/plain;charset=utf-8", "text/plain" });
}

void GtkPasteboard::writeRichText(const std::string& html, const std::optional<std::string>& rtf, const std::string& plain)
{
    GtkTargetList* list = gtk_target_list_new(nullptr, 0);
    gtk_target_list_add(list, gdk_atom_intern_static_string("text/html"), 0, kRichHTML);
    if (rtf)
        gtk_target_list_add(list, gdk_atom_intern_static_string("text/rtf"), 0, kRichRTF);
    gtk_target_list_add_text_targets(list, kRichPlain);
    gint count = 0;
    GtkTargetEntry* targets = gtk_target_table_new_from_list(list, &count);
    auto* content = new RichContent { html, rtf, plain };
    std::vector<std::string> types;
    for (gint i = 0; i < count; ++i)
        types.emplace_back(targets[i].target);
    if (gtk_clipboard_set_with_data(m_clipboard, targets, static_cast<guint>(count), giveRichContent, clearRichContent, content))
        ownWrite(std::move(types));
    else
        delete content;
    gtk_target_table_free(targets, count);
    gtk_target_list_unref(list);
}

void GtkPasteboard::writeImage(const std::string& png)
{
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
    bool loaded = gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(png.data()), png.size(), nullptr);
    loaded = gdk_pixbuf_loader_close(loader, nullptr) && loaded;
    GdkPixbuf* pixbuf = loaded ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr;
    if (pixbuf) {
        gtk_clipboard_set_image(m_clipboard, pixbuf);
        ownWrite({ "image/png" });
    } else {
        clear();
    }
    g_object_unref(loader);
}

} // namespace platform::gtk
