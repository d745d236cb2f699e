#pragma once

#include <map>
#include <string>

namespace core {
class Paths;
}

namespace test {

struct TestEnvironment;
class ScopedTempHome;
class ScriptedMessagesServer;

// The whole environment of a real agent CLI run offline: the test's home and
// folders, a C locale, and the scripted Messages API server as its endpoint.
std::map<std::string, std::string> offlineAgentEnvironment(const TestEnvironment& env, const ScriptedMessagesServer& server);
// The same for a test with its own temporary home and folders (a real desktop).
std::map<std::string, std::string> offlineAgentEnvironment(const ScopedTempHome& home, const core::Paths& paths,
    const ScriptedMessagesServer& server);

} // namespace test
