#include "clipboard/ClipboardManager.h"

#include "clipboard/RichText.h"
#include "core/Environment.h"
#include "platform/Application.h"
#include "platform/OtherWindows.h"
#include "platform/Pasteboard.h"
#include "platform/Platform.h"

namespace clipboard {

ClipboardManager::ClipboardManager(core::Environment& environment)
    : m_environment(environment)
{
}

ClipboardManager& ClipboardManager::shared()
{
    return core::env().shared<ClipboardManager>();
}

void ClipboardManager::copyToPasteboard(const host::ClipboardItem& item)
{
    auto& pasteboard = m_environment.platform().pasteboard();
    using Type = host::ClipboardItemType;
    if ((item.type == Type::Text || item.type == Type::Link) && item.textContent) {
        pasteboard.writeText(*item.textContent);
    } else if (item.type == Type::Image && item.imageData) {
        // The clipboard offers the picture as PNG whatever format it came in.
        pasteboard.writeImage(*item.imageData);
    } else {
        // FIXME: file entries go on the clipboard as file URIs once the
        // clipboard history brings them; the pasteboard writes no files yet.
        pasteboard.clear();
    }
    m_lastChangeCount = pasteboard.changeCount();
}

void ClipboardManager::copyRichTextToPasteboard(const std::string& html, const std::string& plain)
{
    auto& pasteboard = m_environment.platform().pasteboard();
    pasteboard.writeRichText(html, RichText::htmlToRTF(html), plain);
    m_lastChangeCount = pasteboard.changeCount();
}

void ClipboardManager::postCommandV()
{
    auto& platform = m_environment.platform();
    if (!platform.application().isAccessibilityTrusted())
        return;
    platform.otherWindows().pressPasteKeys();
}

} // namespace clipboard
