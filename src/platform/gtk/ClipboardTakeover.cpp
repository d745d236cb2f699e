#include "platform/gtk/ClipboardTakeover.h"

#include <functional>
#include <string_view>
#include <utility>

namespace platform::gtk {

namespace {

enum Kind { kText, kPicture, kFiles, kHTML, kGif };

std::size_t hashOf(std::string_view bytes)
{
    return std::hash<std::string_view> {}(bytes);
}

std::size_t hashOf(const std::vector<std::filesystem::path>& files)
{
    std::string joined;
    for (const auto& file : files)
        joined += file.string() + '\n';
    return hashOf(joined);
}

// Whether `later` offers something `earlier` did not, or other bytes of a
// kind both offer. Unknown bytes differ from none.
bool differs(const ClipboardTakeover::Content& later, const ClipboardTakeover::Content& earlier)
{
    for (const auto& [kind, hash] : later) {
        auto before = earlier.find(kind);
        if (before == earlier.end())
            return true;
        if (hash && before->second && *hash != *before->second)
            return true;
    }
    return false;
}

} // namespace

ClipboardTakeover::Content ClipboardTakeover::contentOf(const PasteboardContents& contents)
{
    Content content;
    if (contents.text)
        content[kText] = hashOf(*contents.text);
    if (contents.png)
        content[kPicture] = hashOf(*contents.png);
    if (!contents.files.empty())
        content[kFiles] = hashOf(contents.files);
    if (contents.html)
        content[kHTML] = hashOf(*contents.html);
    if (contents.gif)
        content[kGif] = hashOf(*contents.gif);
    return content;
}

ClipboardTakeover::Content ClipboardTakeover::ownContentOf(const std::optional<std::string>& text, const std::optional<std::string>& html,
    const std::vector<std::filesystem::path>& files, const std::optional<std::string>& gif, bool picture)
{
    Content content;
    if (text)
        content[kText] = hashOf(*text);
    if (html)
        content[kHTML] = hashOf(*html);
    if (!files.empty())
        content[kFiles] = hashOf(files);
    if (gif)
        content[kGif] = hashOf(*gif);
    if (picture || gif)
        content[kPicture] = std::nullopt;
    return content;
}

void ClipboardTakeover::ownContent(std::uint64_t generation, core::TimePoint at, Content content)
{
    remember({ generation, at, std::nullopt, true, std::move(content) });
}

ClipboardTakeover::Decision ClipboardTakeover::described(std::uint64_t generation, core::TimePoint at,
    std::optional<PasteboardOwner> owner, bool ownerIsManager, bool newest, const Content& content)
{
    // Only the content right before, however late the manager takes it: what
    // it offers is that content, as far as both were read.
    bool takeover = ownerIsManager && m_previous && m_previous->generation + 1 == generation && at >= m_previous->at
        && (content.empty() || m_previous->content.empty() || !differs(content, m_previous->content));
    Decision decision;
    decision.tookOver = takeover;
    bool counted = false;
    Content kept = content;
    if (takeover) {
        decision.owner = m_previous->owner;
        decision.counts = newest && !m_previous->counted;
        counted = m_previous->counted || decision.counts;
        if (kept.empty())
            kept = m_previous->content;
    } else {
        // The manager's own content was made by someone it doesn't name.
        if (!ownerIsManager)
            decision.owner = std::move(owner);
        decision.counts = newest;
        counted = decision.counts;
    }
    remember({ generation, at, decision.owner, counted, std::move(kept) });
    return decision;
}

void ClipboardTakeover::remember(Previous previous)
{
    // A description may come after a later own write.
    if (m_previous && m_previous->generation > previous.generation)
        return;
    m_previous = std::move(previous);
}

} // namespace platform::gtk
