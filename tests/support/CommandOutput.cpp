#include "support/CommandOutput.h"

#include "core/Process.h"

namespace test {

std::string outputOf(std::vector<std::string> arguments, std::chrono::seconds limit)
{
    core::ProcessOptions options;
    options.arguments = std::move(arguments);
    options.timeLimit = limit;
    auto result = core::runProcess(options);
    return result.has_value() ? result.value().standardOutput : std::string();
}

} // namespace test
