#include "files/ClipboardCalls.h"

#include "bridge/BridgeArguments.h"
#include "bridge/BridgeCall.h"
#include "core/Base64.h"
#include "core/Environment.h"
#include "files/PageBytes.h"
#include "host/HTMLExperienceWindowController.h"
#include "platform/Pasteboard.h"
#include "platform/Platform.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <nlohmann/json.hpp>

namespace files {

namespace {

using bridge::CallPointer;
using Controller = host::HTMLExperienceWindowController;

constexpr const char* kClipboardOff = "Clipboard is off for this app: ask with `ACCESS: clipboard — why`";
constexpr const char* kImageUsage = "clipboard.write({image}): image is a data: URL of a picture (PNG, JPEG, …)";

bool mayUseClipboard(const Controller& controller)
{
    return controller.hasAccess("clipboard") || controller.appId().rfind("clipboard", 0) == 0;
}

// The picture the bytes hold, as PNG; none when they hold none.
std::optional<std::string> pngOfPicture(const std::string& bytes)
{
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
    bool loaded = gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(bytes.data()), bytes.size(), nullptr);
    loaded = gdk_pixbuf_loader_close(loader, nullptr) && loaded;
    GdkPixbuf* pixbuf = loaded ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr;
    std::optional<std::string> png;
    gchar* buffer = nullptr;
    gsize size = 0;
    if (pixbuf && gdk_pixbuf_save_to_buffer(pixbuf, &buffer, &size, "png", nullptr, nullptr))
        png = std::string(buffer, size);
    g_free(buffer);
    g_object_unref(loader);
    return png;
}

void writeClipboard(Controller& controller, const CallPointer& call)
{
    if (controller.isTesting()) {
        controller.appendTestLog("clipboard write");
        call->resolve(true);
        return;
    }
    auto& pasteboard = core::env().platform().pasteboard();
    const auto& body = call->body();
    if (auto text = bridge::stringArgument(body, "text")) {
        pasteboard.writeText(*text);
        call->resolve(true);
        return;
    }
    if (auto image = body.find("image"); image != body.end() && image->is_string()) {
        // Checked before anything is written: a bad picture leaves the person's clipboard alone.
        auto bytes = dataFromJSValue(&*image, std::string("dataURL"));
        auto png = bytes ? pngOfPicture(*bytes) : std::nullopt;
        if (!png) {
            call->refuse(kImageUsage);
            return;
        }
        pasteboard.writeImage(*png);
        call->resolve(true);
        return;
    }
    pasteboard.clear();
    call->resolve(true);
}

nlohmann::json readResult(const platform::PasteboardContents& contents)
{
    auto result = nlohmann::json::object();
    // What a password manager marked concealed stays with the person.
    if (contents.concealed)
        return result;
    if (contents.text)
        result["text"] = *contents.text;
    if (contents.png)
        result["image"] = "data:image/png;base64," + core::encodeBase64(*contents.png);
    if (!contents.files.empty()) {
        auto names = nlohmann::json::array();
        for (const auto& file : contents.files)
            names.push_back(file.filename().string());
        result["files"] = names;
    }
    return result;
}

void readClipboard(Controller& controller, const CallPointer& call)
{
    if (controller.isTesting()) {
        const auto& text = controller.testClipboard();
        call->resolve(text ? nlohmann::json { { "text", *text } } : nlohmann::json::object());
        return;
    }
    core::env().platform().pasteboard().read([call](platform::PasteboardContents contents) {
        call->resolve(readResult(contents));
    });
}

} // namespace

bool handleClipboardCall(const CallPointer& call)
{
    auto* controller = call->controller();
    if (!controller) {
        call->resolve(nullptr);
        return true;
    }
    if (!mayUseClipboard(*controller)) {
        call->refuse(kClipboardOff);
        return true;
    }
    if (bridge::stringArgument(call->body(), "op") == "write")
        writeClipboard(*controller, call);
    else
        readClipboard(*controller, call);
    return true;
}

} // namespace files
