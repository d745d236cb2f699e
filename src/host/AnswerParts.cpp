#include "host/AnswerParts.h"

#include "host/ZelkWebView.h"
#include "platform/WebView.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <utility>

namespace host {

namespace {

constexpr char kPartsMark = '\x01';

bool isContinuationByte(char byte)
{
    return (static_cast<unsigned char>(byte) & 0xC0) == 0x80;
}

} // namespace

// Passes everything on as it is, except a text longer than a part.
class AnswerParts::PartedReply final : public platform::ScriptReply {
public:
    PartedReply(std::unique_ptr<platform::ScriptReply> reply, core::WeakPtr<AnswerParts> parts, std::string pageKey)
        : m_reply(std::move(reply))
        , m_parts(std::move(parts))
        , m_pageKey(std::move(pageKey))
    {
    }
    void resolve(const std::string& valueJSON) override
    {
        if (m_reply)
            m_reply->resolve(valueJSON);
    }
    void resolveText(std::string text) override
    {
        auto* parts = m_parts.get();
        if (!m_reply)
            return;
        if (text.size() <= kPartBytes) {
            m_reply->resolveText(std::move(text));
        } else if (parts) {
            parts->resolveInParts(m_pageKey, std::move(text), std::move(m_reply));
        } else {
            m_reply->reject("the page that asked is gone");
        }
    }
    void reject(const std::string& message) override
    {
        if (m_reply)
            m_reply->reject(message);
    }

private:
    std::unique_ptr<platform::ScriptReply> m_reply;
    core::WeakPtr<AnswerParts> m_parts;
    std::string m_pageKey;
};

AnswerParts::AnswerParts() = default;
AnswerParts::~AnswerParts() = default;

std::unique_ptr<platform::ScriptReply> AnswerParts::wrap(std::unique_ptr<platform::ScriptReply> reply, const std::string& pageKey)
{
    return std::make_unique<PartedReply>(std::move(reply), m_weakFactory.makeWeakPtr(), pageKey);
}

std::vector<std::size_t> AnswerParts::partStarts(const std::string& text)
{
    std::vector<std::size_t> starts { 0 };
    std::size_t at = kPartBytes;
    while (at < text.size()) {
        std::size_t cut = at;
        // Back to the first byte of the character; a run of continuation
        // bytes longer than a character is not UTF-8, cut anywhere then.
        while (cut > at - 3 && isContinuationByte(text[cut]))
            --cut;
        if (isContinuationByte(text[cut]))
            cut = at;
        starts.push_back(cut);
        at = cut + kPartBytes;
    }
    return starts;
}

void AnswerParts::resolveInParts(const std::string& pageKey, std::string text, std::unique_ptr<platform::ScriptReply> reply)
{
    if (!m_heldBack.empty() || !hasRoomFor(text.size())) {
        m_heldBack.push_back({ pageKey, std::move(text), std::move(reply) });
        return;
    }
    startReading(pageKey, std::move(text), *reply);
}

bool AnswerParts::hasRoomFor(std::size_t bytes) const
{
    return m_answers.empty() || (m_answers.size() < kKeptAnswers && m_keptBytes + bytes <= kKeptBytes);
}

void AnswerParts::startReading(const std::string& pageKey, std::string text, platform::ScriptReply& reply)
{
    // The answer is kept, not copied: it can be tens of megabytes.
    auto starts = partStarts(text);
    Answer answer { m_nextId++, pageKey, std::move(text), std::move(starts) };
    std::string first = std::string(1, kPartsMark) + std::to_string(answer.id) + ":" + std::to_string(answer.starts.size() - 1) + ":"
        + answer.text.substr(0, answer.starts[1]);
    m_keptBytes += answer.text.size();
    m_answers.push_back(std::move(answer));
    reply.resolveText(first);
}

void AnswerParts::answerHeldBack()
{
    while (!m_heldBack.empty() && hasRoomFor(m_heldBack.front().text.size())) {
        auto next = std::move(m_heldBack.front());
        m_heldBack.pop_front();
        startReading(next.pageKey, std::move(next.text), *next.reply);
    }
}

void AnswerParts::answerPart(const nlohmann::json& body, const std::string& pageKey, platform::ScriptReply& reply)
{
    auto id = body.value("id", nlohmann::json()).is_number_unsigned() ? body["id"].get<std::uint64_t>() : 0;
    auto index = body.value("index", nlohmann::json()).is_number_unsigned() ? body["index"].get<std::uint64_t>() : 0;
    auto found = std::find_if(m_answers.begin(), m_answers.end(), [&](const Answer& answer) { return answer.id == id; });
    if (found == m_answers.end() || !ZelkWebView::keyAmong(pageKey, { found->pageKey }) || index == 0 || index >= found->starts.size()) {
        reply.reject("that part of the answer is no longer kept");
        return;
    }
    auto start = found->starts[index];
    auto end = index + 1 < found->starts.size() ? found->starts[index + 1] : found->text.size();
    auto part = found->text.substr(start, end - start);
    bool last = index + 1 == found->starts.size();
    if (last) {
        m_keptBytes -= found->text.size();
        m_answers.erase(found);
    }
    reply.resolveText(part);
    if (last)
        answerHeldBack();
}

void AnswerParts::clear()
{
    m_answers.clear();
    m_keptBytes = 0;
    for (auto& held : std::exchange(m_heldBack, {}))
        held.reply->reject("the page that asked is gone");
}

} // namespace host
