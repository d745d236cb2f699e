#include "screen/TestRecording.h"

#include "host/HTMLExperienceWindowController.h"
#include "screen/CursorTrack.h"
#include "screen/RecordFamily.h"
#include "screen/TestClip.h"

#include <nlohmann/json.hpp>

namespace screen {

namespace {

constexpr const char* kUsage = "record: pick(), windows(), start({…}) or stop()";
constexpr const char* kNoClip = "couldn't make the test clip";

nlohmann::json madeUpWindows()
{
    return nlohmann::json::array({
        { { "id", 1 }, { "app", "TextEdit" }, { "title", "Untitled" }, { "x", 120 }, { "y", 90 }, { "width", 800 }, { "height", 500 } },
        { { "id", 2 }, { "app", "Safari" }, { "title", "Inbox" }, { "x", 300 }, { "y", 160 }, { "width", 1100 }, { "height", 700 } },
    });
}

void answer(const host::BridgeReply& reply, const nlohmann::json& value)
{
    reply(&value, nullptr);
}

void refuse(const host::BridgeReply& reply, const std::string& sentence)
{
    reply(nullptr, &sentence);
}

} // namespace

void recordTestCall(host::HTMLExperienceWindowController& controller, const std::string& op, host::BridgeReply reply)
{
    if (op == "pick") {
        controller.appendTestLog("record picker (a test picks a made-up window)");
        answer(reply, { { "kind", "window" }, { "id", 1 }, { "title", "Untitled" }, { "app", "TextEdit" } });
    } else if (op == "windows") {
        answer(reply, madeUpWindows());
    } else if (op == "start") {
        controller.appendTestLog("record start (a test records nothing; stop gives a made-up clip)");
        answer(reply, true);
    } else if (op == "stop") {
        auto folder = recordingsFolder(controller);
        if (!folder) {
            refuse(reply, kNoClip);
            return;
        }
        auto clip = *folder / TestClip::fileName();
        TestClips::shared().whenReady(clip, [weak = controller.weakPtr(), reply = std::move(reply), clip](bool written) {
            testClipReady(written, weak, reply, clip);
        });
    } else {
        refuse(reply, kUsage);
    }
}

void testClipReady(bool written, const core::WeakPtr<host::HTMLExperienceWindowController>& controller, const host::BridgeReply& reply,
    const std::filesystem::path& clip)
{
    auto* app = controller.get();
    if (!written || !app) {
        refuse(reply, kNoClip);
        return;
    }
    answer(reply,
        recordingResult(*app, clip, TestClip::kSeconds, TestClip::kWidth, TestClip::kHeight, madeUpCursorTrack(0, TestClip::kSeconds, 1.0 / 30),
            madeUpClicks(4, TestClip::kSeconds, 9)));
}

} // namespace screen
