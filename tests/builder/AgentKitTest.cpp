// The agent kit's installation against a loopback mirror of the package and
// Node.js hosts, and how it judges the Node.js and claude already on the machine.
#include "builder/AgentKit.h"
#include "builder/AgentKitDownload.h"

#include "core/HttpClient.h"
#include "core/InformationFile.h"
#include "core/Process.h"
#include "core/Resources.h"
#include "support/TestCertificates.h"
#include "support/TestEnvironment.h"
#include "support/TestFiles.h"
#include "support/TlsLoopbackServer.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <sys/stat.h>

#include <algorithm>
#include <mutex>
#include <optional>
#include <thread>

namespace builder {

void PrintTo(const AgentKitStep& step, std::ostream* out)
{
    static constexpr const char* kKinds[] = { "downloading", "failed", "checking", "ready" };
    *out << kKinds[static_cast<int>(step.kind)] << "(" << step.text << ", " << step.fraction << ")";
}

} // namespace builder

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using builder::AgentKit;
using builder::AgentKitRelease;
using builder::AgentKitStep;

namespace {

const fs::path kSDKTarball = ZELKAI_AGENT_SDK_TARBALL;

std::string run(const std::vector<std::string>& arguments)
{
    core::ProcessOptions options;
    options.arguments = arguments;
    auto result = core::runProcess(options);
    EXPECT_TRUE(result.has_value() && result.value().succeeded()) << arguments.front();
    return result.has_value() ? result.value().standardOutput : std::string();
}

std::string shell(const std::string& script) { return run({ "/bin/sh", "-c", script }); }

void writeExecutable(const fs::path& path, const std::string& script)
{
    test::writeFile(path, script);
    fs::permissions(path, static_cast<fs::perms>(0755));
}

mode_t modeOf(const fs::path& path)
{
    struct stat info {};
    ::stat(path.c_str(), &info);
    return info.st_mode & 07777;
}

// Static files over https on 127.0.0.1, with the paths asked for.
class Mirror {
public:
    Mirror(const fs::path& root, const test::TestCertificates& certificates)
        : m_server(certificates)
    {
        fs::create_directories(root);
        m_server.server().set_mount_point("/", root.string());
        // Counted before the answer goes out, so a count is never behind what the client saw.
        m_server.server().set_pre_routing_handler([this](const httplib::Request& request, httplib::Response&) {
            std::lock_guard lock(m_mutex);
            m_requests.push_back(request.path);
            return httplib::Server::HandlerResponse::Unhandled;
        });
        m_server.start();
    }

    std::string host() const { return m_server.address(); }
    std::vector<std::string> requests()
    {
        std::lock_guard lock(m_mutex);
        return m_requests;
    }
    void forgetRequests()
    {
        std::lock_guard lock(m_mutex);
        m_requests.clear();
    }

private:
    std::mutex m_mutex;
    std::vector<std::string> m_requests;
    test::TlsLoopbackServer m_server; // last: stops first
};

std::string trimmed(std::string text)
{
    while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
        text.pop_back();
    return text;
}

// The real SDK tarball, a small CLI package and a small Node.js, laid out
// under `root` as their hosts publish them and served from there, with a
// release that pins them.
struct KitMirror {
    KitMirror(const fs::path& folder, const core::InformationFile& info, const test::TestCertificates& certificates)
        : root(folder)
        , mirror(root / "mirror", certificates)
    {
        fs::create_directories(root / "tmp");
        fs::create_directories(sdkFile().parent_path());
        fs::copy_file(kSDKTarball, sdkFile());

        writeExecutable(root / "stage/cli/package/claude", "#!/bin/sh\necho '2.1.316 (Claude Code)'\n");
        fs::create_directories(cliFile().parent_path());
        run({ "/usr/bin/tar", "-czf", cliFile().string(), "-C", (root / "stage/cli").string(), "package" });

        writeExecutable(root / "stage/node/node-v26.13.0-linux-x64/bin/node", "#!/bin/sh\necho v26.13.0\n");
        fs::create_directories(nodeFile().parent_path());
        run({ "/usr/bin/tar", "-czf", nodeFile().string(), "-C", (root / "stage/node").string(), "node-v26.13.0-linux-x64" });
        test::writeFile(nodeFile().parent_path() / "node-v26.13.0-darwin-arm64.tar.gz", "another chip");
        // The matching line in upper case, as some mirrors write them.
        shell("cd '" + nodeFile().parent_path().string() + "' && sha256sum node-v26.13.0-darwin-arm64.tar.gz > SHASUMS256.txt"
            + " && sha256sum node-v26.13.0-linux-x64.tar.gz | awk '{ print toupper($1) \"  \" $2 }' >> SHASUMS256.txt");

        release.packageHost = mirror.host();
        release.nodeHost = mirror.host();
        release.sdkIntegrity = AgentKitRelease::pinned(info).sdkIntegrity;
        release.cliIntegrity = { { "x64", "sha512-" + trimmed(shell("openssl dgst -sha512 -binary '" + cliFile().string() + "' | base64 -w0")) } };
    }

    fs::path sdkFile() const { return root / "mirror/@anthropic-ai/claude-agent-sdk/-/claude-agent-sdk-0.3.316.tgz"; }
    fs::path cliFile() const
    {
        return root / "mirror/@anthropic-ai/claude-agent-sdk-linux-x64/-/claude-agent-sdk-linux-x64-0.3.316.tgz";
    }
    fs::path nodeFile() const { return root / "mirror/dist/v26.13.0/node-v26.13.0-linux-x64.tar.gz"; }
    fs::path checksumsFile() const { return root / "mirror/dist/v26.13.0/SHASUMS256.txt"; }
    fs::path agent() const { return root / "data/agent"; }
    fs::path ownNode() const { return agent() / "node-v26.13.0/bin/node"; }

    AgentKit::Setup setup(const fs::path& home, const std::string& chip = "x64") const
    {
        // Only the kit's own Node.js counts, whatever this machine has.
        return { agent(), home, root / "tmp", chip, release, { ownNode() }, 5000ms };
    }

    fs::path root;
    Mirror mirror;
    AgentKitRelease release;
};

std::vector<AgentKitStep> install(const AgentKit::Setup& setup)
{
    std::vector<AgentKitStep> steps;
    AgentKit(setup).installBuilder([&](const AgentKitStep& step) { steps.push_back(step); });
    return steps;
}

// The steps with each part's downloads as one "downloading" step.
std::vector<AgentKitStep> collapsed(const std::vector<AgentKitStep>& steps)
{
    std::vector<AgentKitStep> result;
    for (const auto& step : steps) {
        if (step.kind == AgentKitStep::Kind::Downloading && !result.empty() && result.back().kind == step.kind
            && result.back().text == step.text)
            continue;
        result.push_back(step.kind == AgentKitStep::Kind::Downloading ? AgentKitStep::downloading(step.text, 0) : step);
    }
    return result;
}

// The mirror's certificates are trusted through the HTTP client's extra authority file.
struct TrustedCertificates {
    explicit TrustedCertificates(test::TestEnvironment& env)
        : certificates(env.home.path() / "tls")
    {
        env.home.setVariable(core::HttpClient::kExtraCAFileVariable, certificates.caFile.string());
    }
    test::TestCertificates certificates;
};

class AgentKitTest : public ::testing::Test {
protected:
    AgentKit::Setup setup(const std::string& chip = "x64") const { return kit.setup(env.home.home(), chip); }
    std::vector<AgentKitStep> install() const { return ::install(setup()); }

    test::TestEnvironment env;
    TrustedCertificates trusted { env };
    KitMirror kit { env.home.path() / "kit", env.info, trusted.certificates };
    fs::path agent = kit.agent();
};

TEST_F(AgentKitTest, FreshInstallFetchesEveryPartInOrderAndLeavesAWorkingKit)
{
    auto steps = install();

    std::vector<AgentKitStep> expected = {
        AgentKitStep::checking(),
        AgentKitStep::downloading("Orvane's builder", 0),
        AgentKitStep::downloading("Claude", 0),
        AgentKitStep::downloading("Node", 0),
        AgentKitStep::ready(),
    };
    ASSERT_EQ(collapsed(steps), expected) << (steps.back().kind == AgentKitStep::Kind::Failed ? steps.back().text : "");
    for (const char* part : { "Orvane's builder", "Claude", "Node" }) {
        std::vector<double> fractions;
        for (const auto& step : steps)
            if (step.kind == AgentKitStep::Kind::Downloading && step.text == part)
                fractions.push_back(step.fraction);
        EXPECT_EQ(fractions.front(), 0) << part;
        EXPECT_EQ(fractions.back(), 1) << part;
        EXPECT_TRUE(std::is_sorted(fractions.begin(), fractions.end())) << part;
    }

    EXPECT_TRUE(fs::exists(agent / "sdk-0.3.316/package/sdk.mjs"));
    EXPECT_EQ(modeOf(agent / "claude-2.1.316/package/claude"), 0755u);
    EXPECT_EQ(test::readFile(kit.ownNode()), "#!/bin/sh\necho v26.13.0\n");
    EXPECT_EQ(test::readFile(agent / "runner-0.3.316.mjs"), std::string(*core::resource("builder/agent-runner.mjs")));

    AgentKit installed(setup());
    EXPECT_TRUE(installed.agentKitInstalled());
    EXPECT_EQ(installed.findAgentClaude(), (agent / "claude-2.1.316/package/claude").string());
    EXPECT_EQ(installed.findNode(), kit.ownNode().string());
    // The tarballs waited in a folder of the person's own and are gone.
    EXPECT_EQ(modeOf(installed.privateFolder()), 0700u);
    EXPECT_TRUE(fs::is_empty(installed.privateFolder()));
}

TEST_F(AgentKitTest, SecondInstallDownloadsNothingAndRewritesTheRunner)
{
    ASSERT_EQ(install().back(), AgentKitStep::ready());
    kit.mirror.forgetRequests();
    test::writeFile(agent / "runner-0.3.316.mjs", "// an older runner\n");

    EXPECT_EQ(install(), (std::vector { AgentKitStep::checking(), AgentKitStep::ready() }));
    EXPECT_TRUE(kit.mirror.requests().empty());
    EXPECT_EQ(test::readFile(agent / "runner-0.3.316.mjs"), std::string(*core::resource("builder/agent-runner.mjs")));
}

TEST_F(AgentKitTest, RefusedDownloadsEndTheInstallationWithTheirSentence)
{
    auto flipOneByte = [](const fs::path& file) {
        auto bytes = test::readFile(file);
        bytes[bytes.size() / 2] ^= 1;
        test::writeFile(file, bytes);
    };
    struct Case {
        const char* name;
        std::function<void(KitMirror&)> change;
        std::function<std::string(const KitMirror&)> sentence;
    };
    std::vector<Case> cases = {
        { "SDK changed by one byte", [&](KitMirror& m) { flipOneByte(m.sdkFile()); },
            [](const KitMirror&) { return std::string(builder::kHashMismatch); } },
        { "CLI missing from the registry", [](KitMirror& m) { fs::remove(m.cliFile()); },
            [](const KitMirror& m) { return "Download failed: " + m.release.cliAddress("x64"); } },
        { "CLI that isn't a tarball",
            [](KitMirror& m) {
                test::writeFile(m.cliFile(), "not a tarball");
                m.release.cliIntegrity["x64"] = builder::subresourceIntegrity("not a tarball");
            },
            [](const KitMirror&) { return std::string(builder::kUnpackFailed); } },
        { "no checksum line for Node",
            [](KitMirror& m) { test::writeFile(m.checksumsFile(), "abc  node-v26.13.0-linux-x64.tar.xz\n"); },
            [](const KitMirror&) { return std::string("Node's checksum isn't published"); } },
        { "Node whose checksum line names other bytes",
            [](KitMirror& m) { test::writeFile(m.checksumsFile(), std::string(64, 'a') + "  node-v26.13.0-linux-x64.tar.gz\n"); },
            [](const KitMirror&) { return std::string(builder::kHashMismatch); } },
        { "Node changed by one byte after its checksum was published", [&](KitMirror& m) { flipOneByte(m.nodeFile()); },
            [](const KitMirror&) { return std::string(builder::kHashMismatch); } },
        { "Node host over plain http",
            [](KitMirror& m) { m.release.nodeHost = "http" + m.release.nodeHost.substr(5); },
            [](const KitMirror&) { return std::string("only https addresses are fetched"); } },
    };
    int number = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        KitMirror mirror(env.home.path() / ("case-" + std::to_string(++number)), env.info, trusted.certificates);
        c.change(mirror);
        // What earlier installations left in the SDK's and Node's folders.
        test::writeFile(mirror.agent() / "sdk-0.3.316/earlier.txt", "kept");
        test::writeFile(mirror.agent() / "node-v26.13.0/earlier.txt", "kept");

        auto steps = ::install(mirror.setup(env.home.home()));
        EXPECT_EQ(steps.front(), AgentKitStep::checking());
        EXPECT_EQ(steps.back(), AgentKitStep::failed(c.sentence(mirror)));
        EXPECT_FALSE(AgentKit(mirror.setup(env.home.home())).agentKitInstalled());
        // A refused tarball leaves its destination as it was.
        if (number == 1) {
            EXPECT_EQ(test::readFile(mirror.agent() / "sdk-0.3.316/earlier.txt"), "kept");
        }
        EXPECT_EQ(test::readFile(mirror.agent() / "node-v26.13.0/earlier.txt"), "kept");
        EXPECT_FALSE(fs::exists(mirror.ownNode()));
    }
}

TEST_F(AgentKitTest, WithoutAChecksumLineNodeIsNeverFetchedAndASecondInstallationFetchesOnlyIt)
{
    auto published = test::readFile(kit.checksumsFile());
    test::writeFile(kit.checksumsFile(), "abc  node-v26.13.0-linux-x64.tar.xz\n" + std::string(64, 'b') + "  node-v26.13.0-linux-arm64.tar.gz\n");

    EXPECT_EQ(install().back(), AgentKitStep::failed("Node's checksum isn't published"));
    auto requests = kit.mirror.requests();
    EXPECT_EQ(requests.back(), "/dist/v26.13.0/SHASUMS256.txt");
    for (const auto& path : requests)
        EXPECT_EQ(path.find(".tar.gz"), std::string::npos) << path;
    EXPECT_TRUE(fs::exists(agent / "sdk-0.3.316/package/sdk.mjs"));

    test::writeFile(kit.checksumsFile(), published);
    kit.mirror.forgetRequests();
    EXPECT_EQ(collapsed(install()),
        (std::vector { AgentKitStep::checking(), AgentKitStep::downloading("Node", 0), AgentKitStep::ready() }));
    EXPECT_EQ(kit.mirror.requests(),
        (std::vector<std::string> { "/dist/v26.13.0/SHASUMS256.txt", "/dist/v26.13.0/node-v26.13.0-linux-x64.tar.gz" }));
    EXPECT_EQ(AgentKit(setup()).findNode(), kit.ownNode().string());
}

TEST_F(AgentKitTest, AChipWithoutACLIPackageStopsBeforeFetchingOne)
{
    auto steps = ::install(setup("riscv64"));

    EXPECT_EQ(collapsed(steps), (std::vector { AgentKitStep::checking(), AgentKitStep::downloading("Orvane's builder", 0),
                                    AgentKitStep::failed("No builder for this computer's processor yet") }));
    for (const auto& path : kit.mirror.requests())
        EXPECT_EQ(path.find("claude-agent-sdk-linux"), std::string::npos) << path;
}

TEST_F(AgentKitTest, AMatchingClaudeOnTheMachineIsUsedAndNoneIsFetched)
{
    auto own = env.home.home() / ".local/bin/claude";
    writeExecutable(own, "#!/bin/sh\necho '2.1.316 (Claude Code)'\n");

    EXPECT_EQ(install().back(), AgentKitStep::ready());
    EXPECT_EQ(AgentKit(setup()).findAgentClaude(), own.string());
    for (const auto& path : kit.mirror.requests())
        EXPECT_EQ(path.find("claude-agent-sdk-linux"), std::string::npos) << path;
    EXPECT_FALSE(fs::exists(agent / "claude-2.1.316"));
}

TEST_F(AgentKitTest, StepsOfAnInstallationInTheBackgroundArriveOnTheMainLoopInOrder)
{
    std::vector<AgentKitStep> steps;
    AgentKit(setup()).installBuilderAsync(env.loop, [&](const AgentKitStep& step) {
        EXPECT_TRUE(env.loop.isMainThread());
        steps.push_back(step);
    });
    ASSERT_TRUE(env.loop.runUntil([&] { return !steps.empty() && steps.back().kind != AgentKitStep::Kind::Downloading
                                              && steps.back().kind != AgentKitStep::Kind::Checking; },
        60s));
    EXPECT_EQ(collapsed(steps).size(), 5u);
    EXPECT_EQ(steps.back(), AgentKitStep::ready());
}

class AgentKitVersionTest : public ::testing::Test {
protected:
    fs::path script(const std::string& name, const std::string& body)
    {
        auto path = env.home.path() / "bin" / name;
        writeExecutable(path, "#!/bin/sh\n" + body + "\n");
        return path;
    }

    AgentKit kit(std::vector<fs::path> nodeCandidates)
    {
        return AgentKit({ env.home.path() / "agent", env.home.home(), env.home.path() / "tmp", "x64", {},
            std::move(nodeCandidates), 500ms });
    }

    test::TestEnvironment env;
};

TEST_F(AgentKitVersionTest, NodeQualifiesFromMajorVersion18)
{
    struct Case {
        const char* body;
        bool qualifies;
    };
    std::vector<Case> cases = {
        { "echo v18.0.0", true },
        { "echo v26.13.0", true },
        { "echo v17.9.1", false },
        { "echo v16.20.2", false },
        { "true", false }, // empty output
        { "echo v", false },
        { "echo vx18.0", false },
        { "echo v18.0.0; exit 1", false },
        { "echo v22.0.0 >&2", false }, // on standard error only
        { "exec sleep 30", false }, // out of time
    };
    auto fallback = script("fallback-node", "echo v20.1.0");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        auto candidate = script("node", c.body);
        auto started = std::chrono::steady_clock::now();
        auto found = kit({ candidate, fallback }).findNode();
        EXPECT_EQ(found, (c.qualifies ? candidate : fallback).string());
        EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
    }
    EXPECT_EQ(kit({ script("node", "echo v17.9.1") }).findNode(), std::nullopt);
}

TEST_F(AgentKitVersionTest, ClaudeOnTheMachineCountsOnlyAtThePinnedVersion)
{
    struct Case {
        const char* version;
        bool used;
    };
    std::vector<Case> cases = {
        { "2.1.316 (Claude Code)", true },
        { "2.1.316", true },
        { "2.1.315 (Claude Code)", false },
        { "2.2.0 (Claude Code)", false },
    };
    auto mine = env.home.home() / ".local/bin/claude";
    auto own = env.home.path() / "agent/claude-2.1.316/package/claude";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.version);
        writeExecutable(mine, std::string("#!/bin/sh\necho '") + c.version + "'\n");
        fs::remove_all(env.home.path() / "agent");
        EXPECT_EQ(kit({}).findAgentClaude(), c.used ? std::optional(mine.string()) : std::nullopt);
        writeExecutable(own, "#!/bin/sh\necho 2.1.316\n");
        EXPECT_EQ(kit({}).findAgentClaude(), (c.used ? mine : own).string());
    }
}

TEST(AgentKitChipTest, MachineNamesMapToTheDownloadsChips)
{
    std::vector<std::pair<const char*, const char*>> cases = {
        { "x86_64", "x64" },
        { "aarch64", "arm64" },
        { "arm64", "arm64" },
        { "riscv64", "riscv64" },
    };
    for (const auto& [machine, chip] : cases)
        EXPECT_EQ(builder::chipForMachine(machine), chip) << machine;
}

TEST(AgentKitReleaseTest, TheShippedInformationFileNamesTheRealHostsOverHttps)
{
    auto release = AgentKitRelease::pinned(core::InformationFile::fromJSONText(std::string(*core::resource("Info.json"))));
    EXPECT_EQ(release.nodeChecksumsAddress(), "https://nodejs.org/dist/v26.13.0/SHASUMS256.txt");
    EXPECT_EQ(release.nodeAddress("arm64"), "https://nodejs.org/dist/v26.13.0/node-v26.13.0-linux-arm64.tar.gz");
    EXPECT_EQ(release.sdkAddress(), "https://registry.npmjs.org/@anthropic-ai/claude-agent-sdk/-/claude-agent-sdk-0.3.316.tgz");
}

TEST(AgentKitDigestTest, TheSDKTarballFromTheRegistryHasThePinnedIntegrity)
{
    auto bytes = test::readFile(kSDKTarball);
    auto integrity = builder::subresourceIntegrity(bytes);
    EXPECT_EQ(integrity.size(), 95u);
    EXPECT_EQ(integrity, AgentKitRelease::pinned(core::InformationFile::fromJSONText("{}")).sdkIntegrity);
}

} // namespace
