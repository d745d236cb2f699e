#pragma once

#include <map>
#include <string>

namespace test {

struct TestEnvironment;
class ScriptedMessagesServer;

// The whole environment of a real agent CLI run offline: the test's home and
// folders, a C locale, and the scripted Messages API server as its endpoint.
std::map<std::string, std::string> offlineAgentEnvironment(const TestEnvironment& env, const ScriptedMessagesServer& server);

} // namespace test
