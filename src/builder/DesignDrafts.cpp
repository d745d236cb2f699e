#include "builder/DesignDrafts.h"

#include "core/Pattern.h"
#include "core/ConfinedFile.h"
#include "core/Environment.h"
#include "core/EventLoop.h"
#include "core/FileUtilities.h"
#include "core/Log.h"
#include "core/ParseJson.h"
#include "host/AppControllers.h"
#include "host/ExperienceApp.h"
#include "host/HTMLExperienceWindowController.h"
#include "online/RemoteFlags.h"
#include "registry/HostSupportFolder.h"
#include "registry/Projects.h"
#include "registry/UnicodeText.h"

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <unistd.h>
#include <nlohmann/json.hpp>
#include <system_error>
#include <utility>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

namespace builder {

namespace {

namespace fs = std::filesystem;
using core::Pattern;

constexpr std::string_view kOpeningFence = "```draft";
constexpr std::string_view kClosingFence = "```";

// A pattern of this file, compiled once; one that does not compile is logged
// and matches nothing.
std::optional<Pattern> compileConstant(std::string_view source)
{
    auto compiled = Pattern::compile(source);
    if (!compiled.has_value()) {
        core::logLine("ZelkAI: drafts: " + compiled.error().message());
        return std::nullopt;
    }
    return std::move(compiled).value();
}

const Pattern* orNull(const std::optional<Pattern>& pattern)
{
    return pattern ? &*pattern : nullptr;
}

// The first draft block: the fence word, white space up to a line break, and
// as little as possible up to the next three backticks.
const Pattern* blockPattern()
{
    static const auto compiled = compileConstant("```draft\\s*\\n([\\s\\S]*?)```");
    return orNull(compiled);
}

// The fences at the two ends of a block.
const Pattern* fencePattern()
{
    static const auto compiled = compileConstant("^```draft\\s*\\n|```$");
    return orNull(compiled);
}

// Links and style references whose value is relative to the draft's own
// folder. The quote of url( is possessive: giving it up would let a quoted
// excluded value pass the look-ahead.
constexpr std::string_view kKeptPrefixes = "(?!https?:|data:|#|/|\\.\\./|\\.support/)";

const Pattern* attributePattern()
{
    static const auto compiled = compileConstant("(href|src)=\"" + std::string(kKeptPrefixes));
    return orNull(compiled);
}

const Pattern* styleURLPattern()
{
    static const auto compiled = compileConstant("url\\((['\"]?+)" + std::string(kKeptPrefixes));
    return orNull(compiled);
}

std::string milliseconds(core::WallTime time)
{
    auto count = std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch()).count();
    return std::to_string(count);
}

bool isVersionId(const std::optional<std::string>& version)
{
    return version && !version->empty() && isAllDigits(*version);
}

void removeQuietly(const fs::path& path)
{
    std::error_code ignored;
    fs::remove(path, ignored);
}

// Draft files are read beneath the app folder, so a draft that links
// elsewhere is neither read nor copied.
constexpr std::uint64_t kDraftSizeLimit = 64 * 1024 * 1024;

void copyQuietly(const fs::path& folder, const fs::path& from, const fs::path& to)
{
    auto bytes = core::readConfinedFile(folder, from, kDraftSizeLimit);
    if (bytes.has_value() && registry::existingHostSupportFolder(folder))
        (void)core::writeFileAtomically(folder / to, bytes.value());
}

// A copy of the live draft under the version's name. It never replaces a
// file: an existing frozen copy stays what it was.
bool freezeLiveDraft(const fs::path& folder, const std::string& version)
{
    auto page = core::readConfinedFile(folder, draftHTMLURL(std::nullopt), kDraftSizeLimit);
    auto support = registry::existingHostSupportFolder(folder);
    if (!page.has_value() || !support)
        return false;
    auto target = *support / draftHTMLURL(version).filename();
    int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    std::string_view rest = page.value();
    while (!rest.empty()) {
        auto written = ::write(fd, rest.data(), rest.size());
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            break;
        rest.remove_prefix(static_cast<size_t>(written));
    }
    bool complete = ::close(fd) == 0 && rest.empty();
    if (!complete)
        removeQuietly(target);
    return complete;
}

} // namespace

bool planSettings()
{
    auto& flags = online::RemoteFlags::shared();
    if (flags.booleanFlag("plan_diagram") == std::optional<bool>(false))
        return false;
    if (auto drafts = flags.booleanFlag("plan_draft"))
        return *drafts;
    return true;
}

std::filesystem::path draftHTMLURL(const std::optional<std::string>& id)
{
    if (!id)
        return ".support/draft.html";
    return ".support/draft-" + *id + ".html";
}

std::filesystem::path draftPNGURL(const std::optional<std::string>& id)
{
    if (!id)
        return ".support/draft.png";
    return ".support/draft-" + *id + ".png";
}

bool isAllDigits(std::string_view text)
{
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    int32_t length = static_cast<int32_t>(text.size());
    if (static_cast<size_t>(length) != text.size())
        return false;
    int32_t index = 0;
    while (index < length) {
        UChar32 c;
        U8_NEXT(bytes, index, length, c);
        if (c < 0 || (U_GET_GC_MASK(c) & U_GC_N_MASK) == 0)
            return false;
    }
    return true;
}

std::filesystem::path draftFolder(const std::optional<std::string>& piece)
{
    auto& controller = host::AppControllers::shared().currentAppController();
    auto appFolder = controller.folder();
    // A NUL would end the path early in every call that opens it.
    if (!piece || piece->empty() || piece->front() == '.' || piece->find_first_of(std::string_view("/\0", 2)) != std::string::npos)
        return appFolder;
    auto project = registry::projectOfApp(controller.app().id());
    auto base = project ? registry::projectFolderURL(*project) : appFolder;
    auto candidate = base / *piece;
    std::error_code ec;
    if (fs::exists(candidate, ec))
        return candidate;
    return appFolder;
}

std::string extractDrafts(const std::string& reply)
{
    if (!planSettings())
        return reply;
    const auto* block = blockPattern();
    const auto* fences = fencePattern();
    if (!block || !fences)
        return reply;
    auto match = block->search(reply);
    if (!match)
        return reply;
    auto body = fences->replaceAll(match->whole.in(reply), "");
    if (!body.has_value())
        return reply;
    // Depth-limited: dump() below recurses once per level.
    auto parsed = core::parseJson(body.value());
    if (!parsed.has_value() || !parsed.value().is_object() || parsed.value().contains("version"))
        return reply;
    auto& object = parsed.value();

    std::optional<std::string> piece;
    if (auto named = object.find("piece"); named != object.end() && named->is_string())
        piece = named->get<std::string>();
    auto folder = draftFolder(piece);
    auto version = milliseconds(core::env().loop().wallNow());
    if (!freezeLiveDraft(folder, version))
        return reply;

    object["version"] = version;
    std::string line;
    try {
        line = object.dump();
    } catch (const nlohmann::json::exception&) {
        return reply;
    }
    std::string stamped = reply.substr(0, match->whole.begin);
    stamped.append(kOpeningFence).append("\n").append(line).append("\n").append(kClosingFence);
    stamped.append(reply, match->whole.end);
    return stamped;
}

bool draftToIndex(const std::filesystem::path& folder, const std::optional<std::string>& version)
{
    auto id = isVersionId(version) ? version : std::nullopt;
    auto page = core::readConfinedFile(folder, draftHTMLURL(id), kDraftSizeLimit);
    if (!page.has_value() || !registry::UnicodeText::isValidUTF8(page.value()))
        return false;
    if (id) {
        removeQuietly(folder / draftHTMLURL(std::nullopt));
        copyQuietly(folder, draftHTMLURL(id), draftHTMLURL(std::nullopt));
        removeQuietly(folder / draftPNGURL(std::nullopt));
        copyQuietly(folder, draftPNGURL(id), draftPNGURL(std::nullopt));
    }

    const auto* attributes = attributePattern();
    const auto* styleURLs = styleURLPattern();
    if (!attributes || !styleURLs)
        return false;
    auto linked = attributes->replaceAll(page.value(), "$1=\".support/");
    if (!linked.has_value())
        return false;
    auto styled = styleURLs->replaceAll(linked.value(), "url($1.support/");
    if (!styled.has_value())
        return false;
    return core::writeFileAtomically(folder / "index.html", styled.value()).has_value();
}

} // namespace builder
