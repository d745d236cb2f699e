#include "clipboard/PasteActions.h"

#include "bridge/BridgeArguments.h"
#include "bridge/BridgeDispatcher.h"
#include "clipboard/ClipboardManager.h"
#include "clipboard/DragImages.h"
#include "recognition/GreyBitmap.h"
#include "clipboard/PasteQueueManager.h"
#include "clipboard/RichText.h"
#include "core/Base64.h"
#include "core/ConfinedFile.h"
#include "core/Environment.h"
#include "core/Identity.h"
#include "core/NotificationCenter.h"
#include "host/ActivationPolicy.h"
#include "host/AppScreenshots.h"
#include "host/ExperienceApp.h"
#include "host/HTMLExperienceWindowController.h"
#include "host/ZelkWebView.h"
#include "platform/Application.h"
#include "platform/DragSource.h"
#include "platform/Platform.h"
#include "registry/ActivityJournal.h"
#include "registry/HostSupportFolder.h"
#include "host/PersonInputRule.h"
#include "registry/UnicodeText.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>

namespace clipboard {

namespace {

using bridge::CallPointer;
using Controller = host::HTMLExperienceWindowController;

constexpr std::size_t kLongestText = 1'000'000;
constexpr std::size_t kTestLogText = 80;
// The largest picture or dragged file read whole.
constexpr std::uint64_t kPictureSizeLimit = 64 * 1024 * 1024;

constexpr const char* kImageSentence = "pasteImage takes a data: URL of an image or the path of an image in this app's folder";
constexpr const char* kDragSentence = "drag only works while the person holds the mouse button down (call it from mousedown or mousemove)";
constexpr const char* kDragItemSentence
    = "drag only works while the person holds the mouse button down on the item (call it from mousedown or mousemove)";
constexpr const char* kDragFileSentence = "drag({file}) takes a path inside this app's folder, like .support/screenshots/….png";
constexpr const char* kDragWhatSentence = "drag takes an item id, {file: 'path in this folder'} or {text: '…'}";

// A text of 1 to 1,000,000 user-perceived characters.
std::optional<std::string> usableText(const nlohmann::json& body, const char* key)
{
    return bridge::textArgument(body, key, kLongestText);
}

std::string displayName()
{
    return core::Identity::shared().appDisplayName();
}

bool refusedWithoutPerson(const CallPointer& call, const Controller& controller, const char* action)
{
    auto refusal = host::refusalWithoutPerson(controller, action);
    if (refusal)
        call->refuse(*refusal);
    return refusal.has_value();
}

std::string noTargetSentence(const std::string& what)
{
    return noPasteTargetSentence(what);
}

void copyOrPasteText(const CallPointer& call, bool paste)
{
    auto* controller = call->controller();
    auto text = usableText(call->body(), "text");
    if (!controller || !text) {
        call->resolve(false);
        return;
    }
    auto format = bridge::stringArgument(call->body(), "format").value_or("");
    // A test run's clicks and keys stand for the person's, so a test meets the same refusal.
    if (refusedWithoutPerson(call, *controller, paste ? "pasteText" : "copyText"))
        return;
    if (controller->isTesting()) {
        controller->appendTestLog(std::string(paste ? "paste " : "copy ") + (format.empty() ? "" : format + " ")
            + "text (not saved): " + registry::UnicodeText::prefix(*text, kTestLogText));
        call->resolve(true);
        return;
    }
    auto& manager = ClipboardManager::shared();
    if (!paste) {
        manager.copyToPasteboard(Controller::bridgeClipboardItem(*text));
        call->resolve(true);
        return;
    }
    std::optional<std::pair<std::string, std::string>> rich;
    if (format == "markdown")
        rich.emplace(RichText::markdownToHTML(*text), RichText::markdownToPlainText(*text));
    else if (format == "html")
        rich.emplace(*text, RichText::htmlToPlainText(*text));

    auto& application = core::env().platform().application();
    bool trusted = application.isAccessibilityTrusted();
    bool target = controller->hasPasteTarget();
    if (!trusted || !target) {
        if (rich)
            manager.copyRichTextToPasteboard(rich->first, rich->second);
        else
            manager.copyToPasteboard(Controller::bridgeClipboardItem(*text));
    }
    // A desktop that never lets a program press keys in another is the reason, whatever the target.
    if (auto why = application.otherProgramsRefusal(); !why.empty()) {
        registry::ActivityJournal::shared().appendActivity(*controller, "error", "Couldn't paste: " + why, "brenthaw");
        // The desktop hands what an X11 program copied to its own programs only while an X11 window is in front.
        call->refuse("couldn't paste: " + why + ". The text is on the clipboard: X11 programs can paste it now, other programs once one of "
            + displayName() + "'s windows is in front");
        return;
    }
    if (!target) {
        call->refuse(noTargetSentence("The text is"));
        return;
    }
    if (!trusted) {
        host::ActivationPolicy::shared().promptAccessibility();
        auto name = displayName();
        registry::ActivityJournal::shared().appendActivity(*controller, "error", "Couldn't paste: Accessibility is off for " + name,
            "brenthaw");
        call->refuse("couldn't paste: this computer doesn't let " + name + " press Ctrl+V in other apps (Accessibility is off for " + name
            + ": the desktop's accessibility settings). The text is on the clipboard");
        return;
    }
    if (rich)
        pasteRichTextAndLeave(*controller, rich->first, rich->second);
    else
        controller->pasteIntoPreviousApp(Controller::bridgeClipboardItem(*text), manager);
    call->resolve(true);
}

// The bytes after the comma of a Base64 data URL.
std::optional<std::string> dataURLBytes(const std::string& url)
{
    auto comma = url.find(',');
    if (comma == std::string::npos)
        return std::nullopt;
    return core::decodeBase64(std::string_view(url).substr(comma + 1));
}

// A file of the app folder, read beneath it: no link or ".." leads out.
std::optional<std::string> folderFile(const std::filesystem::path& folder, const std::string& relative)
{
    auto bytes = core::readConfinedFile(folder, relative, kPictureSizeLimit);
    if (!bytes.has_value())
        return std::nullopt;
    return std::move(bytes.value());
}

void pasteImage(const CallPointer& call)
{
    auto* controller = call->controller();
    if (!controller) {
        call->resolve(false);
        return;
    }
    auto image = bridge::stringArgument(call->body(), "image").value_or("");
    std::optional<std::string> bytes;
    if (image.rfind("data:", 0) == 0)
        bytes = dataURLBytes(image);
    else if (!image.empty())
        bytes = folderFile(controller->folder(), image);
    auto picture = bytes ? recognition::GreyBitmap::fromImageData(*bytes) : std::nullopt;
    if (!picture) {
        call->refuse(kImageSentence);
        return;
    }
    if (refusedWithoutPerson(call, *controller, "pasteImage"))
        return;
    if (controller->isTesting()) {
        controller->appendTestLog("paste image (not saved): " + std::to_string(picture->width) + "×" + std::to_string(picture->height));
        call->resolve(true);
        return;
    }
    if (!controller->hasPasteTarget()) {
        ClipboardManager::shared().copyToPasteboard(Controller::imageClipboardItem(*bytes));
        call->refuse(noTargetSentence("The image is"));
        return;
    }
    controller->pasteIntoPreviousApp(Controller::imageClipboardItem(*bytes), ClipboardManager::shared());
    call->resolve(true);
}

void screenshots(const CallPointer& call)
{
    auto* controller = call->controller();
    std::vector<std::string> names;
    if (controller) {
        // Only the app's own support folder is listed, never one a link leads to.
        for (auto& name : registry::hostSupportFolderNames(controller->folder(), "screenshots"))
            if (!name.empty() && name[0] != '.')
                names.push_back(std::move(name));
    }
    std::sort(names.begin(), names.end());
    call->resolve(host::AppScreenshots::screenshotPaths(names));
}

// The person holds the left button down on the page now.
bool personIsDragging(const Controller& controller, const host::ZelkWebView* sender)
{
    return controller.lastMouseEvent() && core::env().platform().dragSource().isLeftButtonDown() && controller.isPersonActive()
        && sender;
}

// What a file drag carries: the file where it really is, and its picture or icon.
std::optional<platform::DragItem> fileDragItem(const std::filesystem::path& folder, const std::string& relative)
{
    auto bytes = core::readConfinedFile(folder, relative, kPictureSizeLimit);
    if (!bytes.has_value()) {
        // Too large a file to read whole is dragged all the same, with its icon.
        if (!core::openConfinedFile(folder, relative).has_value())
            return std::nullopt;
    }
    std::error_code error;
    auto real = std::filesystem::canonical(folder / relative, error);
    if (error)
        return std::nullopt;
    platform::DragItem item;
    item.file = real;
    auto picture = bytes.has_value() ? recognition::GreyBitmap::fromImageData(bytes.value()) : std::nullopt;
    if (picture) {
        item.image = DragImages::picture(std::move(bytes.value()), picture->width, picture->height);
    } else {
        item.image = DragImages::fileIcon(real);
    }
    return item;
}

// One of the app object's items, by its id.
void dragItem(const CallPointer& call, Controller& controller, std::int64_t id)
{
    auto label = "#" + std::to_string(id);
    if (!controller.app().hasItem(id)) {
        call->refuse("item " + label + " is not available");
        return;
    }
    if (controller.isTesting()) {
        controller.appendTestLog("drag " + label + " out of the window (the person drops it in another app)");
        call->resolve(true);
        return;
    }
    auto* sender = call->sender();
    if (!personIsDragging(controller, sender)) {
        call->refuse(kDragItemSentence);
        return;
    }
    auto item = controller.app().draggingItem(id, sender);
    if (!item) {
        call->refuse("nothing to drag in " + label);
        return;
    }
    controller.hidePreview();
    if (!controller.beginDrag(*sender, *item)) {
        call->refuse(kDragItemSentence);
        return;
    }
    call->resolve(true);
}

void drag(const CallPointer& call)
{
    auto* controller = call->controller();
    if (!controller) {
        call->resolve(false);
        return;
    }
    auto* sender = call->sender();
    if (auto id = call->itemId()) {
        dragItem(call, *controller, *id);
        return;
    }
    if (!personIsDragging(*controller, sender)) {
        call->refuse(kDragSentence);
        return;
    }
    const auto& body = call->body();
    std::optional<platform::DragItem> item;
    std::string label;
    if (auto file = bridge::stringArgument(body, "file")) {
        item = fileDragItem(controller->folder(), *file);
        if (!item) {
            call->refuse(kDragFileSentence);
            return;
        }
        label = item->file->filename().string();
    } else if (auto text = usableText(body, "text")) {
        label = *text;
        item.emplace();
        item->text = *text;
        item->image = DragImages::badge(label);
    } else {
        call->refuse(kDragWhatSentence);
        return;
    }
    if (controller->isTesting()) {
        controller->appendTestLog("drag " + label + " out of the window (the person drops it in another app)");
        call->resolve(true);
        return;
    }
    controller->hidePreview();
    if (!controller->beginDrag(*sender, *item)) {
        call->refuse(kDragSentence);
        return;
    }
    call->resolve(true);
}

} // namespace

void pasteRichTextAndLeave(host::HTMLExperienceWindowController& controller, const std::string& html, const std::string& plain)
{
    core::env().notifications().post(host::kDidPasteFromWindow);
    auto& manager = ClipboardManager::shared();
    manager.copyRichTextToPasteboard(html, plain);
    controller.leaveForPaste([&manager] { manager.postCommandV(); });
}

// Without the window the app was summoned from, the keys would land wherever
// the keyboard is now: nothing is pasted.
std::string noPasteTargetSentence(const std::string& what)
{
    return "couldn't paste: " + displayName() + " doesn't know which window to paste into (the app wasn't opened from one). " + what
        + " on the clipboard";
}

bool pasteQueueAndLeave(host::HTMLExperienceWindowController& controller, std::vector<host::ClipboardItem> items)
{
    core::env().notifications().post(host::kDidPasteFromWindow);
    // Without a watch on the keys every Ctrl+V would paste the first entry:
    // the person stays in the window to hear why.
    if (!PasteQueueManager::shared().startPasteQueue(std::move(items), true))
        return false;
    controller.leaveForPaste(nullptr);
    return true;
}

void installPasteActions(bridge::BridgeDispatcher& dispatcher)
{
    using bridge::DispatchStep;
    using bridge::ItemId;
    using bridge::OverlayUse;
    dispatcher.addCoreAction("pasteText", { DispatchStep::CopyPasteText }, [](const CallPointer& call) { copyOrPasteText(call, true); });
    dispatcher.addCoreAction("copyText", { DispatchStep::CopyPasteText, OverlayUse::Allowed },
        [](const CallPointer& call) { copyOrPasteText(call, false); });
    dispatcher.addCoreAction("pasteImage", { DispatchStep::PasteImage }, pasteImage);
    dispatcher.addCoreAction("screenshots", { DispatchStep::Screenshots }, screenshots);
    dispatcher.addCoreAction("drag", { DispatchStep::Drag, OverlayUse::Refused, ItemId::Read }, drag);
}

} // namespace clipboard
