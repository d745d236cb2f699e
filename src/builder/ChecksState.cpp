#include "builder/ChecksState.h"

#include "core/ConfinedFile.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>
#include <glib.h>

#include <memory>
#include <string>
#include <vector>

namespace builder {

namespace {

// A box holding a space or "!" at the start of any line.
constexpr const char* kOpenBoxPattern = R"((?m)^\s*- \[( |!)\])";

class OpenBoxMatcher {
public:
    OpenBoxMatcher()
    {
        int errorCode = 0;
        PCRE2_SIZE errorOffset = 0;
        m_code.reset(pcre2_compile(reinterpret_cast<PCRE2_SPTR>(kOpenBoxPattern), PCRE2_ZERO_TERMINATED, 0, &errorCode,
            &errorOffset, nullptr));
        if (m_code)
            m_match.reset(pcre2_match_data_create_from_pattern(m_code.get(), nullptr));
    }

    bool hasOpenBox(const std::string& text) const
    {
        if (!m_code || !m_match)
            return false;
        return pcre2_match(m_code.get(), reinterpret_cast<PCRE2_SPTR>(text.data()), text.size(), 0, 0, m_match.get(),
                   nullptr)
            >= 0;
    }

private:
    struct CodeDeleter {
        void operator()(pcre2_code* code) const { pcre2_code_free(code); }
    };
    struct MatchDeleter {
        void operator()(pcre2_match_data* data) const { pcre2_match_data_free(data); }
    };
    std::unique_ptr<pcre2_code, CodeDeleter> m_code;
    std::unique_ptr<pcre2_match_data, MatchDeleter> m_match;
};

} // namespace

ChecksState checksState(const std::filesystem::path& agentFolder)
{
    // The agent folder itself, then each folder in it, named relative to it.
    std::vector<std::filesystem::path> candidates { std::filesystem::path() };
    std::error_code error;
    for (std::filesystem::directory_iterator it(agentFolder, error), end; !error && it != end; it.increment(error))
        candidates.push_back(it->path().filename());

    OpenBoxMatcher matcher;
    bool anyRead = false;
    for (const auto& candidate : candidates) {
        // Beneath the agent folder: a piece or a support folder that links
        // elsewhere is not read.
        auto text = core::readConfinedFile(agentFolder, candidate / ".support" / "checks.md", core::kAppTextSizeLimit);
        if (!text.has_value() || !g_utf8_validate_len(text.value().data(), text.value().size(), nullptr))
            continue;
        anyRead = true;
        if (matcher.hasOpenBox(text.value()))
            return ChecksState::Failed;
    }
    return anyRead ? ChecksState::Passed : ChecksState::None;
}

} // namespace builder
