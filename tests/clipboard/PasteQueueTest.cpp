#include "clipboard/BulkPasteSeparatorManager.h"
#include "clipboard/ClipboardManager.h"
#include "clipboard/HistoryFixture.h"
#include "clipboard/PasteQueueManager.h"

#include <X11/keysym.h>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

using namespace std::chrono_literals;

namespace {

using clipboard::BulkPasteSeparator;
using clipboard::PasteQueueManager;
using host::ClipboardItem;
using host::ClipboardItemType;
using platform::Modifier;
using platform::ModifierFlags;

ClipboardItem textEntry(const std::string& text, ClipboardItemType type = ClipboardItemType::Text)
{
    ClipboardItem item;
    item.type = type;
    item.textContent = text;
    item.preview = text;
    return item;
}

ClipboardItem pictureEntry()
{
    ClipboardItem item;
    item.type = ClipboardItemType::Image;
    item.imageData = "not a picture";
    item.preview = "Image";
    return item;
}

struct PasteQueueTest : test::HistoryFixture {
    PasteQueueManager& queue() { return PasteQueueManager::shared(); }
    std::optional<std::string> clipboardText() { return env.platform.clipboard.contents().text; }

    // The person presses the chord in another program: a grab takes it
    // first; the desktop-wide watch observes it all the same.
    bool press(ModifierFlags modifiers, std::uint32_t keysym = XK_v)
    {
        auto& keyboard = env.platform.keyboard;
        for (auto modifier : { Modifier::Control, Modifier::Alt, Modifier::Shift })
            if (modifiers.contains(modifier))
                keyboard.pressModifier(modifier);
        bool grabbed = env.platform.grabs.press(keysym, modifiers);
        keyboard.pressKeysym(keysym);
        keyboard.releaseKeysym(keysym);
        for (auto modifier : { Modifier::Control, Modifier::Alt, Modifier::Shift })
            if (modifiers.contains(modifier))
                keyboard.releaseModifier(modifier);
        return grabbed;
    }
    // The program the keys went to asks for the clipboard's content.
    std::optional<std::string> pasteElsewhere() { return env.platform.clipboard.pasteElsewhere().text; }
    void wait(core::Duration duration) { env.loop.advanceBy(duration); }
    bool watchGone()
    {
        return !queue().isWatching() && env.platform.keyboard.monitorCount() == 0 && env.platform.grabs.grabCount() == 0;
    }
};

TEST_F(PasteQueueTest, EachCtrlVPastesTheNextEntryOnceTheHeadWasHandedOut)
{
    int emptied = 0;
    queue().onQueueEmpty = [&] { ++emptied; };
    const ModifierFlags ctrl { Modifier::Control };
    struct Step {
        const char* name;
        std::function<void()> act;
        std::optional<std::string> onClipboard;
        size_t left;
    };
    const std::vector<Step> steps {
        { "an empty start changes nothing", [&] { EXPECT_FALSE(queue().startPasteQueue({}, true)); }, std::nullopt, 0 },
        { "a start copies the head",
            [&] { EXPECT_TRUE(queue().startPasteQueue({ textEntry("a"), textEntry("b"), textEntry("c") }, true)); }, "a", 3 },
        { "a new start replaces the queue",
            [&] { EXPECT_TRUE(queue().startPasteQueue({ textEntry("1"), textEntry("2"), textEntry("3"), textEntry("4") }, true)); },
            "1", 4 },
        { "Ctrl+Shift+V passes", [&] { press({ Modifier::Control, Modifier::Shift }); wait(1s); }, "1", 4 },
        { "Ctrl with another key passes", [&] { press(ctrl, XK_b); wait(1s); }, "1", 4 },
        { "V alone passes", [&] { press({}); wait(1s); }, "1", 4 },
        { "a paste without the key moves nothing", [&] { EXPECT_EQ(pasteElsewhere(), "1"); }, "1", 4 },
        { "Ctrl+V waits until the program asks", [&] { press(ctrl); wait(400ms); }, "1", 4 },
        { "the program is handed the head, then the next goes up", [&] { EXPECT_EQ(pasteElsewhere(), "1"); }, "2", 3 },
        { "with Caps Lock on, a program that never asks",
            [&] {
                env.platform.keyboard.pressCapsLock();
                press(ctrl);
                env.platform.keyboard.releaseCapsLock();
                wait(499ms);
                EXPECT_EQ(clipboardText(), "2");
                wait(1ms);
            },
            "3", 2 },
        { "two quick presses paste both entries",
            [&] {
                press(ctrl);
                press(ctrl);
                EXPECT_EQ(pasteElsewhere(), "3");
                EXPECT_EQ(clipboardText(), "4");
                EXPECT_EQ(emptied, 0);
                EXPECT_EQ(pasteElsewhere(), "4");
            },
            "4", 0 },
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        step.act();
        EXPECT_EQ(clipboardText(), step.onClipboard);
        EXPECT_EQ(queue().queue().size(), step.left);
    }
    EXPECT_TRUE(watchGone());
    EXPECT_EQ(emptied, 1);
    EXPECT_TRUE(queue().tracksPastes());
    EXPECT_EQ(log.count("✅ PasteQueue: Event tap activado"), 1u);
    EXPECT_EQ(log.count("📋 PasteQueue: Avanzando cola, quedan 3"), 1u);
    EXPECT_EQ(log.count("📋 PasteQueue: Avanzando cola, quedan 1"), 1u);
    EXPECT_EQ(log.count("📋 PasteQueue: Cola completada"), 1u);
    EXPECT_EQ(log.count("📋 PasteQueue: Cola creada con 4 items"), 1u);
    // Previews are logged as lengths, never as the copied text.
    EXPECT_EQ(log.count("📋 PasteQueue: Copiado item - (1 characters)"), 5u);
    // A press after the end does nothing.
    press(ctrl);
    wait(1s);
    EXPECT_EQ(clipboardText(), "4");
}

TEST_F(PasteQueueTest, InATerminalItsOwnPasteKeysPasteTheNextEntry)
{
    constexpr std::uint64_t kTerminal = 7;
    env.platform.others.active = kTerminal;
    env.platform.others.terminals[kTerminal] = platform::PasteKeys::ControlShiftV;
    auto offers = env.platform.clipboard.selectionOffers;
    struct Step {
        const char* name;
        std::function<void()> act;
        std::optional<std::string> onClipboard;
        size_t left;
        // Heads offered as the primary selection too, which X terminals paste.
        int selectionOffers;
    };
    const std::vector<Step> steps {
        { "a start copies the head, on the selection too",
            [&] { EXPECT_TRUE(queue().startPasteQueue({ textEntry("a"), textEntry("b"), textEntry("c"), textEntry("d") }, true)); },
            "a", 4, 1 },
        { "Ctrl+V pastes nothing in a terminal", [&] { press({ Modifier::Control }); wait(1s); }, "a", 4, 1 },
        { "Ctrl+Alt+Shift+V passes", [&] { press({ Modifier::Control, Modifier::Alt, Modifier::Shift }); wait(1s); }, "a", 4, 1 },
        { "Insert alone passes", [&] { press({}, XK_Insert); wait(1s); }, "a", 4, 1 },
        { "Ctrl+Shift+V pastes the head", [&] { press({ Modifier::Control, Modifier::Shift }); EXPECT_EQ(pasteElsewhere(), "a"); },
            "b", 3, 2 },
        { "Shift+Insert pastes the next",
            [&] {
                press({ Modifier::Shift }, XK_Insert);
                EXPECT_EQ(pasteElsewhere(), "b");
            },
            "c", 2, 3 },
        { "away from the terminal, Ctrl+V counts again and Shift+Insert doesn't",
            [&] {
                env.platform.others.active = kTerminal + 1;
                press({ Modifier::Shift }, XK_Insert);
                wait(1s);
                EXPECT_EQ(clipboardText(), "c");
                press({ Modifier::Control });
                EXPECT_EQ(pasteElsewhere(), "c");
            },
            "d", 1, 4 },
        { "a program that never asks: the last entry goes after a while",
            [&] {
                env.platform.others.active = kTerminal;
                press({ Modifier::Shift }, XK_Insert);
                wait(PasteQueueManager::kUnservedAdvance);
            },
            "d", 0, 4 },
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        step.act();
        EXPECT_EQ(clipboardText(), step.onClipboard);
        EXPECT_EQ(queue().queue().size(), step.left);
        EXPECT_EQ(env.platform.clipboard.selectionOffers - offers, step.selectionOffers);
    }
    EXPECT_TRUE(watchGone());
}

TEST_F(PasteQueueTest, CtrlAltVPastesAllTheTextsLeftJoinedBySeparator)
{
    struct Case {
        const char* name;
        BulkPasteSeparator separator;
        std::vector<ClipboardItem> items;
        // None: nothing to join, and the chord goes on to the front program.
        std::optional<std::string> joined;
        const char* logLine;
    };
    const std::vector<Case> cases {
        { "text, picture and link with line feeds", BulkPasteSeparator::Newline,
            { textEntry("a"), pictureEntry(), textEntry("b", ClipboardItemType::Link) }, "a\nb",
            "📋 BulkPaste (multipaste): 3 items concatenados (3 chars, separator=newline)" },
        { "no separator", BulkPasteSeparator::None, { textEntry("a"), textEntry("b") }, "ab",
            "📋 BulkPaste (multipaste): 2 items concatenados (2 chars, separator=none)" },
        { "tabs", BulkPasteSeparator::Tab, { textEntry("a"), textEntry("b") }, "a\tb",
            "📋 BulkPaste (multipaste): 2 items concatenados (3 chars, separator=tab)" },
        { "two empty texts make one line feed", BulkPasteSeparator::Newline, { textEntry(""), textEntry("") }, "\n",
            "📋 BulkPaste (multipaste): 2 items concatenados (1 chars, separator=newline)" },
        { "pictures only", BulkPasteSeparator::Space, { pictureEntry(), pictureEntry() }, std::nullopt,
            "📋 BulkPaste (multipaste): solicitado pero items sin contenido textual, no actuamos" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        clipboard::BulkPasteSeparatorManager::shared().setCurrent(c.separator);
        int emptied = 0;
        queue().onQueueEmpty = [&] { ++emptied; };
        ASSERT_TRUE(queue().startPasteQueue(c.items, true));
        auto keysBefore = env.platform.others.pasteKeysInto.size();
        // The person still holds Alt when the grab fires.
        env.platform.grabs.held = { Modifier::Control, Modifier::Alt };
        bool grabbed = press({ Modifier::Control, Modifier::Alt });
        EXPECT_EQ(log.count(c.logLine), 1u);
        if (!c.joined) {
            EXPECT_FALSE(grabbed) << "Ctrl+Alt+V was kept from the front program";
            EXPECT_EQ(queue().queue().size(), c.items.size());
            EXPECT_TRUE(queue().isWatching());
            env.platform.grabs.releaseModifiers();
            EXPECT_EQ(env.platform.others.pasteKeysInto.size(), keysBefore);
            // One by one still works.
            press({ Modifier::Control });
            pasteElsewhere();
            EXPECT_EQ(queue().queue().size(), c.items.size() - 1);
            queue().startPasteQueue({ textEntry("end") }, true);
            press({ Modifier::Control });
            pasteElsewhere();
            EXPECT_TRUE(watchGone());
            continue;
        }
        EXPECT_TRUE(grabbed) << "Ctrl+Alt+V reached the front program";
        EXPECT_EQ(clipboardText(), c.joined);
        EXPECT_EQ(env.platform.clipboard.contents().types, (std::vector<std::string> { "UTF8_STRING", "text/plain;charset=utf-8" }));
        EXPECT_TRUE(queue().queue().empty());
        EXPECT_TRUE(watchGone());
        EXPECT_EQ(emptied, 1);
        // Ctrl+V goes out once Alt is up, and only once.
        EXPECT_EQ(env.platform.others.pasteKeysInto.size(), keysBefore);
        env.platform.grabs.releaseModifiers();
        EXPECT_EQ(env.platform.others.pasteKeysInto.size(), keysBefore + 1);
        wait(1s);
        EXPECT_EQ(env.platform.others.pasteKeysInto.size(), keysBefore + 1);
    }
}

TEST_F(PasteQueueTest, WithoutAKeyWatchTheHeadWaitsOnTheClipboard)
{
    struct Case {
        const char* name;
        std::function<void()> setUp;
        bool watches;
        const char* logLine;
    };
    const std::vector<Case> cases {
        { "keys may not be sent", [&] { env.platform.app.accessibilityTrusted = false; }, false,
            "⚠️ PasteQueue: Sin permisos de accesibilidad" },
        { "the desktop reports no keys", [&] { env.platform.keyboard.globalEventsAvailable = false; }, false,
            "❌ PasteQueue: No se pudo crear event tap" },
        { "another program holds Ctrl+Alt+V", [&] { env.platform.grabs.grabsAllowed = false; }, true,
            "⚠️ PasteQueue: No se pudo reservar Ctrl+Alt+V, solo se pega uno a uno" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        env.platform.app.accessibilityTrusted = true;
        env.platform.keyboard.globalEventsAvailable = true;
        env.platform.grabs.grabsAllowed = true;
        c.setUp();
        EXPECT_EQ(queue().startPasteQueue({ textEntry("a"), textEntry("b") }, true), c.watches);
        EXPECT_EQ(log.count(c.logLine), 1u);
        EXPECT_EQ(clipboardText(), "a");
        // Ctrl+Alt+V is left to the front program; Ctrl+V works when watched.
        EXPECT_FALSE(press({ Modifier::Control, Modifier::Alt }));
        EXPECT_EQ(clipboardText(), "a");
        press({ Modifier::Control });
        pasteElsewhere();
        EXPECT_EQ(clipboardText(), c.watches ? "b" : "a");
        if (c.watches) {
            press({ Modifier::Control });
            pasteElsewhere();
        }
        EXPECT_EQ(queue().queue().empty(), c.watches);
        EXPECT_TRUE(watchGone() || !c.watches);
    }
}

} // namespace
