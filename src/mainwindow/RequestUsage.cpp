#include "mainwindow/RequestUsage.h"

#include "core/Environment.h"

namespace mainwindow {

namespace {

struct InstalledUsage {
    explicit InstalledUsage(core::Environment&)
        : usage(std::make_unique<RequestUsage>())
    {
    }
    std::unique_ptr<RequestUsage> usage;
};

} // namespace

RequestUsage::~RequestUsage() = default;

RequestUsage& RequestUsage::shared()
{
    return *core::env().shared<InstalledUsage>().usage;
}

void RequestUsage::install(std::unique_ptr<RequestUsage> usage)
{
    core::env().shared<InstalledUsage>().usage = std::move(usage);
}

void RequestUsage::requestStarted(const UsageRequest&, const std::string&)
{
}

void RequestUsage::rememberRequest(const std::string&, const std::string&, const std::string&)
{
}

void RequestUsage::requestFinished(const RequestFinished&)
{
}

} // namespace mainwindow
