#pragma once

#include "platform/FilePanels.h"

#include <vector>

namespace platform::fake {

// Panels that wait for the test to act as the person: each request is kept
// with its completion until choose() or cancel() answers the oldest one.
class FakeFilePanels final : public FilePanels {
public:
    void runPanel(const FilePanelRequest& request, Completion completion) override;

    bool isShowing() const { return !m_pending.empty(); }
    // The oldest panel still waiting; there must be one.
    const FilePanelRequest& showing() const;
    // The person picks these paths in the oldest panel.
    void choose(std::vector<std::filesystem::path> chosen);
    void cancel();

    // Every request made, in order.
    std::vector<FilePanelRequest> requests;

private:
    struct Pending {
        FilePanelRequest request;
        Completion completion;
    };
    std::vector<Pending> m_pending;
};

} // namespace platform::fake
