#include "builder/RunEnding.h"

#include "core/Log.h"
#include "core/Template.h"
#include "registry/UnicodeText.h"

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <memory>
#include <regex>
#include <system_error>

namespace builder {

namespace {

constexpr std::string_view kChangePrefix = "CHANGE:";
constexpr size_t kTitleLength = 100;
constexpr size_t kReplyErrorLength = 400;
constexpr size_t kListedErrors = 10;
constexpr const char* kHidden = "[hidden]";

std::string_view trimBlanks(std::string_view text)
{
    auto start = text.find_first_not_of(" \t");
    if (start == std::string_view::npos)
        return {};
    auto end = text.find_last_not_of(" \t");
    return text.substr(start, end - start + 1);
}

std::vector<std::string_view> lines(std::string_view text)
{
    std::vector<std::string_view> list;
    size_t start = 0;
    for (;;) {
        auto end = text.find('\n', start);
        list.push_back(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        if (end == std::string_view::npos)
            return list;
        start = end + 1;
    }
}

// Drops leading bytes that continue a character cut in front.
std::string_view fromCharacterStart(std::string_view text)
{
    size_t skip = 0;
    while (skip < text.size() && skip < 3 && (static_cast<unsigned char>(text[skip]) & 0xC0) == 0x80)
        ++skip;
    return text.substr(skip);
}

// The last `count` user-perceived characters.
std::string lastCharacters(std::string_view text, size_t count)
{
    auto unicode = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> characters(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    int32_t start = 0;
    if (U_SUCCESS(status)) {
        characters->setText(unicode);
        start = characters->last();
        for (size_t taken = 0; taken < count; ++taken) {
            int32_t previous = characters->previous();
            if (previous == icu::BreakIterator::DONE)
                break;
            start = previous;
        }
    }
    std::string result;
    unicode.tempSubString(start).toUTF8String(result);
    return result;
}

} // namespace

std::optional<std::string> changeTitle(std::string_view text)
{
    auto all = lines(text);
    for (auto line = all.rbegin(); line != all.rend(); ++line) {
        if (line->empty())
            continue;
        auto trimmed = trimBlanks(*line);
        if (!trimmed.starts_with(kChangePrefix))
            continue;
        auto title = trimBlanks(trimmed.substr(kChangePrefix.size()));
        if (title.empty())
            return std::nullopt;
        return registry::UnicodeText::prefix(title, kTitleLength);
    }
    return std::nullopt;
}

std::string stripChangeLines(std::string_view text)
{
    std::string kept;
    bool first = true;
    for (auto line : lines(text)) {
        if (trimBlanks(line).starts_with(kChangePrefix))
            continue;
        if (!first)
            kept += '\n';
        kept += line;
        first = false;
    }
    auto start = kept.find_first_not_of(" \t\r\n");
    if (start == std::string::npos)
        return "Done.";
    auto end = kept.find_last_not_of(" \t\r\n");
    return kept.substr(start, end - start + 1);
}

std::string fixPrompt(const std::string& displayName, const FailedCheck& check)
{
    std::string prompt = displayName + " loaded your change and it failed.";
    if (!check.loaded)
        prompt += " The page did not load, so " + displayName + " showed the default window instead.";
    if (!check.errors.empty()) {
        prompt += "\n\nErrors:";
        for (size_t index = 0; index < check.errors.size() && index < kListedErrors; ++index)
            prompt += "\n" + check.errors[index];
    }
    if (check.screenshot)
        prompt += "\n\nWhat the window looks like now: " + (check.folderName.empty() ? std::string() : check.folderName + "/")
            + ".support/screenshot.png";
    return prompt + "\n\nFix it.";
}

std::vector<std::string> missingLines(std::string_view text)
{
    static const std::regex marker(R"(^\s*MISSING:\s*)");
    std::vector<std::string> found;
    for (auto line : lines(text)) {
        std::match_results<std::string_view::const_iterator> match;
        if (!std::regex_search(line.begin(), line.end(), match, marker))
            continue;
        auto rest = trimBlanks(line.substr(static_cast<size_t>(match.length(0))));
        if (!rest.empty())
            found.emplace_back(rest);
    }
    return found;
}

std::string safeErrorText(std::string_view text, const std::optional<std::string>& creditsToken)
{
    std::string safe(text);
    if (creditsToken && !creditsToken->empty())
        core::replaceAll(safe, *creditsToken, kHidden);
    static const std::regex bearer(R"((Bearer\s+)[A-Za-z0-9._~+/=-]+)", std::regex::icase);
    static const std::regex apiKey(R"(sk-ant-[A-Za-z0-9_-]+)");
    safe = std::regex_replace(safe, bearer, std::string("$1") + kHidden);
    safe = std::regex_replace(safe, apiKey, kHidden);
    if (safe.size() > kErrorTextLimit)
        safe = std::string(fromCharacterStart(std::string_view(safe).substr(safe.size() - kErrorTextLimit)));
    return safe;
}

std::string errorReply(std::string_view errorText)
{
    std::string reply = "Claude stopped with an error";
    if (!errorText.empty())
        reply += ": " + lastCharacters(errorText, kReplyErrorLength);
    return reply + ". Nothing was changed.";
}

bool discardChanges(const ProjectVersions& versions)
{
    auto folder = versions.repositoryFolder();
    auto top = versions.runGit({ "rev-parse", "--show-toplevel" });
    std::error_code error;
    bool own = top.has_value() && top.value().exitStatus == 0
        && std::filesystem::equivalent(registry::UnicodeText::trimmed(top.value().output), folder, error) && !error;
    if (!own) {
        core::logLine("Changes were not thrown away: " + folder.string() + " is not the top of its own repository");
        return false;
    }
    (void)versions.runGit({ "reset", "-q", "--hard", "HEAD" });
    (void)versions.runGit({ "clean", "-q", "-fd", "-e", ".support", "-e", "*/.support", "-e", ".zelk", "-e", "*/.zelk" });
    return true;
}

} // namespace builder
