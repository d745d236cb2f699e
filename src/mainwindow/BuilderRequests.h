#pragma once

#include <string>
#include <vector>

namespace mainwindow {

// Where the chat page's requests go: the builder, which checks itself whether
// it may start and answers in the chat when it may not.
class BuilderRequests {
public:
    virtual ~BuilderRequests() = default;
    // The person's next message with its pictures, as if typed in the chat.
    virtual void sendBuildRequest(const std::string& text, const std::vector<std::string>& images) = 0;
};

} // namespace mainwindow
