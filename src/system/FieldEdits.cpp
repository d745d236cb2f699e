#include "system/FieldEdits.h"

#include "core/CodePoints.h"
#include "core/Environment.h"
#include "core/EventLoop.h"
#include "platform/Accessibility.h"
#include "platform/OtherWindows.h"
#include "platform/Platform.h"
#include "system/KeyTyping.h"

#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

#include <limits>
#include <memory>
#include <utility>

namespace sys {

namespace {

constexpr const char* kTextGone = "that text isn't in the field any more";
constexpr const char* kCantSelect = "can't select there";
constexpr const char* kTextChanged = "the text changed there since: nothing was touched";
constexpr const char* kStillTyping = "the last change is still being typed: try again once it is in";
constexpr std::chrono::milliseconds kReadAgain { 50 };

// The range [start, start + length) of UTF-16 units as characters of the
// text; none when it lies outside it.
struct CharacterRange {
    long from = 0, to = 0;
};
std::optional<CharacterRange> charactersOf(const std::string& text, long start, long length)
{
    if (start < 0 || length < 0 || length > std::numeric_limits<long>::max() - start)
        return std::nullopt;
    auto from = FieldEdits::characterOffset(text, start);
    auto to = FieldEdits::characterOffset(text, start + length);
    if (!from || !to)
        return std::nullopt;
    return CharacterRange { *from, *to };
}

// Edits whose field is still read back: until then a new one waits its turn.
int g_fieldsReadBack = 0;

// Reads a field's text again every little while until it holds the wanted
// text or the time is up.
struct FieldWait : std::enable_shared_from_this<FieldWait> {
    FieldWait(core::EventLoop& loop, TypingWatch::Field field, std::string wanted, core::TimePoint end, std::function<void(bool)> then)
        : loop(loop)
        , field(std::move(field))
        , wanted(std::move(wanted))
        , end(end)
        , then(std::move(then))
    {
        ++g_fieldsReadBack;
    }
    ~FieldWait()
    {
        if (then)
            --g_fieldsReadBack;
    }
    void look()
    {
        bool held = field.element->text() == wanted;
        if (!held && loop.now() < end) {
            loop.postDelayed(kReadAgain, [self = shared_from_this()] { self->look(); });
            return;
        }
        --g_fieldsReadBack;
        std::exchange(then, nullptr)(held);
    }

    core::EventLoop& loop;
    TypingWatch::Field field;
    std::string wanted;
    core::TimePoint end;
    std::function<void(bool)> then;
};

// The field with the text it holds now (the watcher's may be a tick old).
TypingWatch::Field freshened(TypingWatch::Field field)
{
    if (field.element)
        if (auto text = field.element->text())
            field.text = std::move(*text);
    return field;
}

} // namespace

FieldEdits::FieldEdits(platform::Platform& platform, TypingWatch& watch)
    : m_platform(platform)
    , m_watch(watch)
{
}

std::optional<long> FieldEdits::characterOffset(const std::string& text, long units)
{
    if (units < 0)
        return std::nullopt;
    long seenUnits = 0, characters = 0;
    for (size_t index = 0; index < text.size() && seenUnits < units; ++index) {
        auto byte = static_cast<unsigned char>(text[index]);
        if ((byte & 0xC0) == 0x80)
            continue;
        seenUnits += byte >= 0xF0 ? 2 : 1;
        ++characters;
    }
    if (seenUnits != units)
        return std::nullopt;
    return characters;
}

bool FieldEdits::canonicallyEqual(const std::string& a, const std::string& b)
{
    if (a == b)
        return true;
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* composed = icu::Normalizer2::getNFCInstance(status);
    if (U_FAILURE(status))
        return false;
    auto first = composed->normalize(icu::UnicodeString::fromUTF8(a), status);
    auto second = composed->normalize(icu::UnicodeString::fromUTF8(b), status);
    return U_SUCCESS(status) && first == second;
}

std::optional<std::string> FieldEdits::selectInField(long start, long length)
{
    if (!m_watch.last() || start < 0 || length < 0)
        return kTextGone;
    auto field = freshened(*m_watch.last());
    if (length > std::numeric_limits<long>::max() - start || start + length > TypingWatch::utf16Length(field.text))
        return kTextGone;
    auto range = charactersOf(field.text, start, length);
    if (!range || !field.element)
        return kCantSelect;
    if (!field.element->selectCharacters(range->from, range->to))
        return field.app + " doesn't let other apps select its text";
    bringToFront(field.pid);
    return std::nullopt;
}

void FieldEdits::replaceInField(long start, long length, const std::string& replacement, const std::optional<std::string>& expected,
    Answer done)
{
    // Never a field the page didn't hear of.
    const auto& last = m_watch.last();
    auto focused = m_watch.focusedField();
    std::optional<TypingWatch::Field> found;
    if (focused && (!last || focused->sameElement(*last)))
        found = std::move(focused);
    else if (last)
        found = last;
    if (!found || !found->element) {
        done(kTextGone);
        return;
    }
    replaceIn(std::move(*found), start, length, replacement, expected, std::move(done));
}

void FieldEdits::replaceIn(TypingWatch::Field found, long start, long length, const std::string& replacement,
    const std::optional<std::string>& expected, Answer done)
{
    if (!found.element) {
        done(kTextGone);
        return;
    }
    // One change at a time: the keys of the last one may still be going out,
    // or its field not yet show it.
    if (KeyTyping::isTyping() || g_fieldsReadBack > 0) {
        done(kStillTyping);
        return;
    }
    auto field = freshened(std::move(found));
    auto range = charactersOf(field.text, start, length);
    if (!range) {
        done(kTextGone);
        return;
    }
    auto fromByte = core::byteOfCodePoint(field.text, range->from), toByte = core::byteOfCodePoint(field.text, range->to);
    auto removed = field.text.substr(fromByte, toByte - fromByte);
    if (expected && !canonicallyEqual(*expected, removed)) {
        done(kTextChanged);
        return;
    }

    auto& element = *field.element;
    if (!element.selectCharacters(range->from, range->to)) {
        done(field.app + " doesn't let other apps change its text: change it there");
        return;
    }
    auto wanted = field.text.substr(0, fromByte) + replacement + field.text.substr(toByte);
    std::string notTaken = field.app + " didn't take the change: change it there";

    // A plain text field in one call: nothing can come between a deletion and an insertion.
    auto role = element.roleName();
    if ((role == "text" || role == "entry") && element.setTextContents(wanted)) {
        // The caret after the replacement, as typing it would leave it.
        auto caret = range->from + core::codePointCount(replacement);
        auto shown = field.element;
        whenHolding(std::move(field), std::move(wanted), std::chrono::milliseconds(0),
            [shown, caret, notTaken = std::move(notTaken), done = std::move(done)](bool held) {
                if (held)
                    shown->selectCharacters(caret, caret);
                done(held ? std::nullopt : std::optional<std::string>(notTaken));
            });
        return;
    }

    // The program's own editing, in two calls.
    bool deleted = range->from == range->to || element.deleteCharacters(range->from, range->to);
    if (deleted && (replacement.empty() || element.insertText(range->from, replacement))) {
        whenHolding(std::move(field), std::move(wanted), std::chrono::milliseconds(0),
            [notTaken = std::move(notTaken), done = std::move(done)](bool held) {
                done(held ? std::nullopt : std::optional<std::string>(notTaken));
            });
        return;
    }
    if (!deleted || range->from == range->to) {
        typeOver(m_platform, m_watch, std::move(field), replacement, std::move(wanted), std::move(notTaken), false, std::move(done));
        return;
    }
    // The insertion failed after the deletion: the person's text goes back first.
    std::string tookOut = field.app + " took out “" + removed + "” but took neither the change nor that text back: undo it there with Ctrl+Z";
    if (!element.insertText(range->from, removed)) {
        done(tookOut);
        return;
    }
    auto before = field.text;
    whenHolding(field, std::move(before), std::chrono::milliseconds(0),
        [&platform = m_platform, &watch = m_watch, field, range = *range, replacement, wanted = std::move(wanted),
            notTaken = std::move(notTaken), tookOut = std::move(tookOut), done = std::move(done)](bool held) mutable {
            if (!held) {
                done(tookOut);
                return;
            }
            field.element->selectCharacters(range.from, range.to);
            typeOver(platform, watch, std::move(field), replacement, std::move(wanted), std::move(notTaken), true, std::move(done));
        });
}

void FieldEdits::typeOver(platform::Platform& platform, TypingWatch& watch, TypingWatch::Field field, const std::string& replacement,
    std::string wanted, std::string notTaken, bool putBack, Answer done)
{
    std::string notInFront = putBack ? field.app + " didn't take the change and isn't in front: its text is as it was; change it there"
                                     : field.app + " isn't in front: change it there";
    if (TypingWatch::utf16Length(replacement) > KeyTyping::kMostUnits) {
        done("this change is too long to type into " + field.app + ": change it there");
        return;
    }
    KeyTyping typing(platform, field.pid);
    auto now = watch.focusedField();
    if (!typing.isInFront() || !now || !now->sameElement(field)) {
        done(notInFront);
        return;
    }
    typing.typeText(replacement, [&platform, field = std::move(field), wanted = std::move(wanted), notInFront = std::move(notInFront),
                                     notTaken = std::move(notTaken), done = std::move(done)](KeyTyping::Outcome outcome) mutable {
        if (outcome == KeyTyping::Outcome::NotInFront) {
            done(notInFront);
            return;
        }
        auto pid = field.pid;
        whenHolding(std::move(field), std::move(wanted), kTypedWait,
            [&platform, pid, notInFront = std::move(notInFront), notTaken = std::move(notTaken), done = std::move(done)](bool held) {
                if (held)
                    done(std::nullopt);
                else
                    // The keys all went out, but its window may have gone before they were read.
                    done(KeyTyping(platform, pid).isInFront() ? notTaken : notInFront);
            });
    });
}

void FieldEdits::whenHolding(TypingWatch::Field field, std::string wanted, std::chrono::milliseconds firstWait, Held then)
{
    auto& loop = core::env().loop();
    auto wait = std::make_shared<FieldWait>(loop, std::move(field), std::move(wanted), loop.now() + kLongestWait, std::move(then));
    if (firstWait.count() == 0)
        wait->look();
    else
        loop.postDelayed(firstWait, [wait] { wait->look(); });
}

void FieldEdits::bringToFront(int processId)
{
    auto& windows = m_platform.otherWindows();
    // The program's front window; a minimised one when it shows none.
    for (const auto& list : { windows.windowList(), windows.managedWindows() })
        for (const auto& window : list)
            if (window.processId == processId && window.normal) {
                windows.activateWindow(window.id);
                return;
            }
}

} // namespace sys
