#include "bridge/ShareActions.h"

#include "bridge/BridgeArguments.h"
#include "bridge/BridgeDispatcher.h"
#include "bridge/PageStateActions.h"
#include "bridge/SurfaceRegistry.h"
#include "core/Environment.h"
#include "host/AppBundleIdentifier.h"
#include "host/ClipboardItem.h"
#include "host/ExperienceApp.h"
#include "host/HTMLExperienceWindowController.h"
#include "host/PersonInputRule.h"
#include "host/WindowUtilities.h"
#include "host/ZelkWebView.h"
#include "platform/DesktopApps.h"
#include "platform/Platform.h"
#include "registry/UnicodeText.h"

#include <glib.h>
#include <nlohmann/json.hpp>

#include <array>

namespace bridge {

namespace {

using Controller = host::HTMLExperienceWindowController;

constexpr std::size_t kLongestText = 1'000'000;
constexpr std::size_t kLabelCharacters = 60;
// What a test run opens in place of an item's own link.
constexpr const char* kTestItemURL = "about:zelkai-test-item";

constexpr const char* kShareWhatSentence = "share needs an item id or a text";
constexpr const char* kShareClickSentence = "share only works right after the person clicks or presses a key";
constexpr const char* kOpenWhatSentence
    = "open needs an item id or a link like https://… (file:, javascript: and data: links are not allowed)";
constexpr const char* kOpenAccessSentence = "without Access › Internet, open only works right after the person clicks or "
                                            "presses a key: ask with `ACCESS: internet — why`";
constexpr const char* kOpenSchemeSentence
    = "open takes only http:, https: and mailto: links unless the person clicked or pressed a key just before";

platform::DesktopApps& desktopApps()
{
    return core::env().platform().desktopApps();
}

// The lower-cased scheme of a link that parses as an absolute URI; none otherwise.
std::optional<std::string> linkScheme(const std::string& link)
{
    if (!g_uri_is_valid(link.c_str(), G_URI_FLAGS_NONE, nullptr))
        return std::nullopt;
    char* scheme = g_uri_peek_scheme(link.c_str()) ? g_ascii_strdown(g_uri_peek_scheme(link.c_str()), -1) : nullptr;
    if (!scheme)
        return std::nullopt;
    std::string lowered = scheme;
    g_free(scheme);
    return lowered;
}

bool isRefusedScheme(const std::string& scheme)
{
    static constexpr std::array kRefused { "file", "javascript", "data", "about" };
    for (const char* refused : kRefused)
        if (scheme == refused)
            return true;
    return false;
}

// Links a page may open without the person's click: the web and mail.
bool opensUnseen(const std::string& link)
{
    auto scheme = linkScheme(link);
    return scheme && (*scheme == "http" || *scheme == "https" || *scheme == "mailto");
}

void closeAppOf(const core::WeakPtr<Controller>& weak)
{
    if (auto* controller = weak.get())
        controller->closeApp();
}

// Copy and Email… for the thing; choosing one closes the app window.
platform::Menu shareMenu(const host::SharedItem& thing, Controller& controller, host::PasteboardWriter& clipboard)
{
    platform::Menu menu;
    auto weak = controller.weakPtr();
    std::optional<host::ClipboardItem> copied;
    if (thing.picture) {
        copied = Controller::imageClipboardItem(*thing.picture);
    } else if (thing.file) {
        // The file itself, as a file manager pastes it.
        copied = Controller::bridgeClipboardItem(thing.file->string());
        copied->type = host::ClipboardItemType::File;
        copied->textContent.reset();
        copied->filePath = thing.file->string();
    } else if (thing.text) {
        copied = Controller::bridgeClipboardItem(*thing.text);
    }
    if (copied)
        menu.push_back(platform::MenuItem::make("Copy", [weak, item = std::move(*copied), &clipboard] {
            clipboard.copyToPasteboard(item);
            closeAppOf(weak);
        }));
    platform::DesktopApps::Mail mail;
    if (thing.file)
        mail.attachment = thing.file;
    else
        mail.body = thing.text;
    menu.push_back(platform::MenuItem::make("Email…", [weak, mail] {
        desktopApps().composeMail(mail);
        closeAppOf(weak);
    }));
    return menu;
}

void share(const CallPointer& call, host::PasteboardWriter& clipboard)
{
    auto* controller = call->controller();
    if (!controller) {
        call->resolve(false);
        return;
    }
    std::optional<host::SharedItem> thing;
    std::string label;
    if (auto id = call->itemId()) {
        thing = controller->app().itemDetails(*id);
        label = "#" + std::to_string(*id);
        if (!thing) {
            call->refuse("nothing to share in " + label);
            return;
        }
    } else if (auto text = textArgument(call->body(), "text", kLongestText)) {
        label = "text: " + registry::UnicodeText::prefix(*text, kLabelCharacters);
        thing = host::SharedItem { std::move(text), std::nullopt, std::nullopt };
    } else {
        call->refuse(kShareWhatSentence);
        return;
    }
    if (controller->isTesting()) {
        controller->appendTestLog("share " + label + " (opens the system Share menu)");
        call->resolve(true);
        return;
    }
    if (!controller->isPersonActive()) {
        call->refuse(kShareClickSentence);
        return;
    }
    auto* sender = call->sender();
    const auto* window = sender ? senderWindow(*call, *controller) : nullptr;
    if (!window) {
        call->resolve(false);
        return;
    }
    auto pointer = host::mouseLocationInWindow(window);
    platform::Point point { pointer["x"].get<double>(), pointer["y"].get<double>() };
    desktopApps().popUpMenu(sender->view(), point, shareMenu(*thing, *controller, clipboard));
    call->resolve(true);
}

void open(const CallPointer& call)
{
    auto* controller = call->controller();
    if (!controller) {
        call->resolve(false);
        return;
    }
    const auto& body = call->body();
    auto appName = stringArgument(body, "app").value_or("");
    std::optional<std::string> entryId;
    if (!appName.empty()) {
        entryId = host::appBundleIdentifier(appName);
        if (!entryId || !desktopApps().entryWithId(*entryId)) {
            call->refuse("app not found: " + appName);
            return;
        }
    }

    std::string link, label;
    bool testItem = false;
    if (auto id = call->itemId()) {
        label = "#" + std::to_string(*id);
        if (!controller->app().hasItem(*id)) {
            call->resolve(false);
            return;
        }
        if (controller->isTesting()) {
            link = kTestItemURL;
            testItem = true;
        } else if (auto url = controller->app().itemFileURL(*id)) {
            link = *url;
        } else {
            call->refuse(label + " can't be opened");
            return;
        }
    } else {
        auto url = stringArgument(body, "url");
        auto scheme = url ? linkScheme(*url) : std::nullopt;
        if (!scheme || isRefusedScheme(*scheme)) {
            call->refuse(kOpenWhatSentence);
            return;
        }
        link = label = *url;
    }

    bool clicked = controller->isPersonActive();
    if (!clicked && !controller->internetAllowed()) {
        if (controller->isTesting())
            controller->appendTestLog("open " + label + ": refused (no Access › Internet and no click or key just before)");
        call->refuse(kOpenAccessSentence);
        return;
    }
    // Internet access alone lets a page open web and mail links, never
    // another scheme's handler (the program's own scheme among them).
    if (!clicked && !testItem && !opensUnseen(link)) {
        if (controller->isTesting())
            controller->appendTestLog("open " + label + ": refused (not a web or mail link and no click or key just before)");
        call->refuse(kOpenSchemeSentence);
        return;
    }
    // A named program runs its own command with the link: only one whose
    // desktop entry says it opens such links, and only on the person's behalf.
    if (entryId && !testItem && !desktopApps().entryOpens(*entryId, link)) {
        auto scheme = linkScheme(link).value_or("");
        auto refusal = appName + " doesn't open " + (scheme == "file" ? std::string("this kind of file") : scheme + ": links");
        if (controller->isTesting())
            controller->appendTestLog("open " + label + " in " + appName + ": refused (" + refusal + ")");
        call->refuse(refusal);
        return;
    }
    if (entryId && !controller->isTesting()) {
        if (auto refusal = host::refusalWithoutPerson(*controller, "open with an app")) {
            call->refuse(*refusal);
            return;
        }
    }
    if (controller->isTesting()) {
        controller->appendTestLog("open " + label + (entryId ? " in " + appName : std::string()));
        call->resolve(true);
        return;
    }
    if (call->page() != SendingPage::Background && !SurfaceRegistry::shared().surfaceForView(*controller, call->sender()))
        controller->closeApp();
    if (!entryId) {
        call->resolve(desktopApps().openLink(link));
        return;
    }
    desktopApps().openLinkWith(link, *entryId, [call](std::optional<std::string> error) {
        if (error)
            call->refuse("couldn't open: " + *error);
        else
            call->resolve(true);
    });
}

} // namespace

void installShareActions(BridgeDispatcher& dispatcher, host::PasteboardWriter& clipboard)
{
    dispatcher.addCoreAction("share", { DispatchStep::Share, OverlayUse::Refused, ItemId::Read },
        [&clipboard](const CallPointer& call) { share(call, clipboard); });
    dispatcher.addCoreAction("open", { DispatchStep::Open, OverlayUse::Refused, ItemId::Read }, open);
}

} // namespace bridge
