// The main process's resident memory with one app shown, beside a bare tray
// program showing the same page in one web view. Each round starts the real
// program in a fresh profile holding one app, opens the app through a link as
// a second copy would, waits until its window is drawn, lets it sit idle and
// reads the main process's resident size (VmRSS) and proportional set size
// (PSS); then the bare program, on the same desktop, in a fresh profile, with
// the same page and window size, the same reads. Rounds alternate.
// A last run shows whether the size stays flat as the program is used: the
// main window and three apps are opened and closed several times over, the
// size read after each pass.
// Run: bash scripts/with-desktop.sh build/bench/bench_resident_memory [rounds] [--mappings] [--no-growth]
// (--mappings adds where the two sides' resident sizes differ, mapping by mapping;
// ZELKAI_BENCH_PROGRAM names another build of the program to run instead.)

#include "BenchSupport.h"
#include "integration/TrayBusFixture.h"
#include "integration/XDesktop.h"
#include "support/ScopedTempHome.h"
#include "support/WebProcesses.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;

constexpr auto kIdle = 12s;
constexpr int kPageWidth = 600;
constexpr int kPageHeight = 500;

using bench::kPage;
using bench::programBinary;

void writeFile(const std::filesystem::path& path, const std::string& text)
{
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path) << text;
}

// What the kernel says of a process's memory, in kB.
struct Memory {
    long rss = 0;
    long pss = 0;
    long pssAnon = 0;
    long pssFile = 0;
    long pssShmem = 0;
};

std::optional<Memory> memoryOf(pid_t pid)
{
    Memory memory;
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string key;
    while (status >> key) {
        if (key == "VmRSS:")
            status >> memory.rss;
        status.ignore(1 << 12, '\n');
    }
    std::ifstream rollup("/proc/" + std::to_string(pid) + "/smaps_rollup");
    while (rollup >> key) {
        long value = 0;
        if (key == "Pss:" && rollup >> value)
            memory.pss = value;
        else if (key == "Pss_Anon:" && rollup >> value)
            memory.pssAnon = value;
        else if (key == "Pss_File:" && rollup >> value)
            memory.pssFile = value;
        else if (key == "Pss_Shmem:" && rollup >> value)
            memory.pssShmem = value;
        rollup.ignore(1 << 12, '\n');
    }
    if (memory.rss == 0 || memory.pss == 0)
        return std::nullopt;
    return memory;
}

// Resident and proportional size in kB.
struct Share {
    long rss = 0;
    long pss = 0;
};

// The resident size by mapping: its file's name, or the kind of anonymous
// memory. The process's own executable is split by its mappings' permissions
// (its code, its read-only data, its writable data).
std::map<std::string, Share> mappingsOf(pid_t pid)
{
    std::error_code error;
    auto executable = std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe", error).string();
    std::map<std::string, Share> sizes;
    std::string current;
    bench::readSmaps("/proc/" + std::to_string(pid) + "/smaps",
        [&](const std::string& name, const std::string& permissions) {
            current = name.empty() ? "[anonymous]" : name;
            bool own = !executable.empty() && current == executable;
            auto slash = current.rfind('/');
            if (current[0] == '/' && slash != std::string::npos)
                current = current.substr(slash + 1);
            if (own)
                current += " (" + permissions + ")";
        },
        [&](std::string_view key, long size) {
            if (key == "Rss")
                sizes[current].rss += size;
            else if (key == "Pss")
                sizes[current].pss += size;
        });
    return sizes;
}

using test::XDesktop;

using bench::Child;

std::string fileText(const std::filesystem::path& path)
{
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// A profile of the program's with `apps` apps made already, each a window of the page's size.
struct Profile {
    explicit Profile(int apps)
    {
        static int serial = 0;
        id = "app.zelkai.BenchMemory" + std::to_string(getpid()) + "n" + std::to_string(++serial);
        auto info = home.path() / "Info.json";
        writeFile(info, R"({"CFBundleIdentifier": ")" + id
                + R"(", "CFBundleDisplayName": "ZelkAI", "CFBundleURLTypes": [{"CFBundleURLSchemes": ["zelkai"]}]})");
        home.setVariable("ZELKAI_INFO_FILE", info.string());
        home.setVariable("XCTestConfigurationFilePath", std::nullopt);
        std::string created;
        for (int index = 0; index < apps; ++index) {
            std::string appId = index == 0 ? "anything" : "anything-" + std::to_string(index + 1);
            std::string name = "Notes " + std::to_string(index + 1);
            auto folder = home.home() / ".local/share/ZelkAI/experiences" / appId;
            writeFile(folder / "index.html", kPage);
            writeFile(folder / "app.json", R"({"name": ")" + name + R"(", "window": "window", "width": )" + std::to_string(kPageWidth)
                    + R"(, "height": )" + std::to_string(kPageHeight) + "}");
            appIds.push_back(appId);
            names.push_back(name);
            created += (created.empty() ? "\"" : ", \"") + appId + "\"";
        }
        writeFile(home.home() / ".config/zelkai" / (id + ".json"),
            R"({"ZelkAICreatedApps": [)" + created + R"(], "ZelkAICurrentApp": "anything"})");
        // The bare program's copy of the page.
        writeFile(home.path() / "bare" / "index.html", kPage);
    }

    test::ScopedTempHome home;
    std::string id;
    std::vector<std::string> appIds;
    std::vector<std::string> names;
};

// Waits until the window titled `title` is shown with its page drawn.
std::optional<::Window> waitDrawn(XDesktop& desktop, const std::string& title)
{
    std::optional<::Window> window;
    bool drawn = bench::runUntil([&] {
        window = desktop.shown(title);
        return window && desktop.colours(*window) > 8;
    }, 60s);
    return drawn ? window : std::nullopt;
}

bool waitHidden(XDesktop& desktop, const std::string& title)
{
    return bench::runUntil([&] { return !desktop.shown(title); }, 20s);
}

// Hands a link to the running program as a second copy does.
bool openLink(const std::string& link, const std::filesystem::path& output)
{
    Child second;
    if (!second.start({ programBinary(), link }, output))
        return false;
    bool ended = bench::runUntil([&] { return second.ended(); }, 30s);
    if (!ended || !WIFEXITED(*second.status) || WEXITSTATUS(*second.status) != 0)
        std::fprintf(stderr, "the second copy %s\n", ended ? "failed" : "did not end");
    return ended && WIFEXITED(*second.status) && WEXITSTATUS(*second.status) == 0;
}

struct Side {
    std::vector<double> rss, pss, anon, file;
    std::map<std::string, Share> mappings;

    void add(const Memory& memory)
    {
        rss.push_back(memory.rss / 1024.0);
        pss.push_back(memory.pss / 1024.0);
        anon.push_back(memory.pssAnon / 1024.0);
        file.push_back(memory.pssFile / 1024.0);
    }
};

std::optional<Memory> settledMemory(pid_t pid)
{
    bench::settle(kIdle);
    return memoryOf(pid);
}

bool programRound(XDesktop& desktop, Side& side)
{
    Profile profile(1);
    auto output = profile.home.path() / "program.log";
    Child program;
    if (!program.start({ programBinary() }, output))
        return false;
    if (!bench::runUntil([&] { return fileText(output).find("applicationDidFinishLaunching") != std::string::npos || !program.running(); }, 60s)
        || !program.running()) {
        std::fprintf(stderr, "the program did not start:\n%s\n", fileText(output).c_str());
        return false;
    }
    if (!openLink("zelkai://" + profile.appIds[0], output)) {
        std::fprintf(stderr, "the link was not taken:\n%s\n", fileText(output).c_str());
        return false;
    }
    if (!waitDrawn(desktop, profile.names[0])) {
        std::fprintf(stderr, "the app was not drawn:\n%s\n", fileText(output).c_str());
        return false;
    }
    auto memory = settledMemory(program.pid);
    if (!memory)
        return false;
    side.add(*memory);
    side.mappings = mappingsOf(program.pid);
    return true;
}

bool bareRound(XDesktop& desktop, Side& side)
{
    Profile profile(0);
    auto output = profile.home.path() / "bare.log";
    Child bare;
    const std::string title = "Notes 1";
    if (!bare.start({ BARE_TRAY_PROGRAM, (profile.home.path() / "bare").string(), title }, output))
        return false;
    if (!waitDrawn(desktop, title)) {
        std::fprintf(stderr, "the bare program's page was not drawn:\n%s\n", fileText(output).c_str());
        return false;
    }
    auto memory = settledMemory(bare.pid);
    if (!memory)
        return false;
    side.add(*memory);
    side.mappings = mappingsOf(bare.pid);
    return true;
}

// The web processes the program runs and their proportional size in MB.
std::pair<size_t, double> webProcessesMemory()
{
    auto processes = test::webProcesses();
    double pss = 0;
    for (pid_t pid : processes)
        if (auto memory = memoryOf(pid))
            pss += memory->pss / 1024.0;
    return { processes.size(), pss };
}

// The program used for a while: the main window and three apps opened and
// closed `passes` times; the resident size before and after each pass, and
// the growth after the first pass, which makes the main window once.
bool growthRun(XDesktop& desktop, int passes)
{
    Profile profile(3);
    auto output = profile.home.path() / "program.log";
    Child program;
    if (!program.start({ programBinary() }, output))
        return false;
    if (!bench::runUntil([&] { return fileText(output).find("applicationDidFinishLaunching") != std::string::npos || !program.running(); }, 60s)
        || !program.running())
        return false;
    if (!openLink("zelkai://" + profile.appIds[0], output) || !waitDrawn(desktop, profile.names[0]))
        return false;
    auto start = settledMemory(program.pid);
    if (!start)
        return false;
    std::printf("used for a while (three apps made; the main window and each app opened and closed each pass):\n");
    auto [startWebs, startWebPss] = webProcessesMemory();
    std::printf("  one app shown:  VmRSS %6.1f MB   PSS %6.1f MB   web processes %zu, PSS %6.1f MB\n", start->rss / 1024.0,
        start->pss / 1024.0, startWebs, startWebPss);
    std::optional<Memory> first;
    size_t shownApp = 0;
    for (int pass = 1; pass <= passes; ++pass) {
        if (auto shown = desktop.shown(profile.names[shownApp])) {
            desktop.close(*shown);
            if (!waitHidden(desktop, profile.names[shownApp]))
                return false;
        }
        if (!openLink("zelkai://", output)) {
            std::fprintf(stderr, "the main window was not asked for\n");
            return false;
        }
        auto main = waitDrawn(desktop, "ZelkAI");
        if (!main) {
            std::fprintf(stderr, "the main window was not drawn\n");
            return false;
        }
        bench::settle(1s);
        desktop.close(*main);
        if (!waitHidden(desktop, "ZelkAI"))
            return false;
        for (size_t index = 0; index < profile.appIds.size(); ++index) {
            if (!openLink("zelkai://" + profile.appIds[index], output)) {
                std::fprintf(stderr, "%s was not asked for\n", profile.appIds[index].c_str());
                return false;
            }
            auto window = waitDrawn(desktop, profile.names[index]);
            if (!window) {
                std::fprintf(stderr, "%s was not drawn\n", profile.names[index].c_str());
                return false;
            }
            bench::settle(500ms);
            shownApp = index;
            if (index + 1 < profile.appIds.size()) {
                desktop.close(*window);
                if (!waitHidden(desktop, profile.names[index]))
                    return false;
            }
        }
        // As at the start: one app shown.
        auto memory = settledMemory(program.pid);
        if (!memory)
            return false;
        if (!first)
            first = memory;
        auto [webs, webPss] = webProcessesMemory();
        std::printf("  after pass %d:   VmRSS %6.1f MB   PSS %6.1f MB   (%+.1f MB from the start, %+.1f MB from pass 1)   web processes %zu, PSS %6.1f MB\n",
            pass, memory->rss / 1024.0, memory->pss / 1024.0, (memory->rss - start->rss) / 1024.0, (memory->rss - first->rss) / 1024.0, webs,
            webPss);
        if (pass == passes)
            std::printf("  growth after pass 1: %+.1f MB VmRSS (aim: at most +3.0 MB)\n", (memory->rss - first->rss) / 1024.0);
        std::fflush(stdout);
    }
    return true;
}

// Where the program's resident size differs most from the bare program's, by mapping.
void printMappings(const Side& program, const Side& bare)
{
    std::set<std::string> names;
    for (const auto* side : { &program, &bare })
        for (const auto& [name, share] : side->mappings)
            names.insert(name);
    struct Row {
        std::string name;
        Share program, bare;
        long difference() const { return program.rss - bare.rss; }
    };
    std::vector<Row> rows;
    for (const auto& name : names) {
        Row row { name, {}, {} };
        if (auto it = program.mappings.find(name); it != program.mappings.end())
            row.program = it->second;
        if (auto it = bare.mappings.find(name); it != bare.mappings.end())
            row.bare = it->second;
        rows.push_back(row);
    }
    std::sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) { return std::abs(a.difference()) > std::abs(b.difference()); });
    std::printf("resident size by mapping, largest differences first (last round; MB):\n");
    std::printf("  %8s %8s %8s %8s %8s  %s\n", "program", "bare", "more", "prog PSS", "bare PSS", "mapping");
    long rest = 0;
    for (size_t index = 0; index < rows.size(); ++index) {
        const auto& row = rows[index];
        if (index < 30)
            std::printf("  %8.1f %8.1f %+8.1f %8.1f %8.1f  %s\n", row.program.rss / 1024.0, row.bare.rss / 1024.0, row.difference() / 1024.0,
                row.program.pss / 1024.0, row.bare.pss / 1024.0, row.name.c_str());
        else
            rest += row.difference();
    }
    std::printf("  %17s %+8.1f  the other %zu\n", "", rest / 1024.0, rows.size() > 30 ? rows.size() - 30 : 0);
}

} // namespace

int main(int argc, char** argv)
{
    int rounds = 3;
    bool mappings = false, growth = true;
    for (int index = 1; index < argc; ++index) {
        if (std::strcmp(argv[index], "--mappings") == 0)
            mappings = true;
        else if (std::strcmp(argv[index], "--no-growth") == 0)
            growth = false;
        else
            rounds = std::max(1, std::atoi(argv[index]));
    }
    XDesktop desktop;
    if (!desktop.display) {
        std::fprintf(stderr, "no display\n");
        return 1;
    }
    // A panel's tray: both sides show their item in it, and the program opens no window by itself.
    test::TrayBus tray;
    if (auto failure = tray.startTrayBus(); !failure.empty()) {
        std::fprintf(stderr, "no tray: %s\n", failure.c_str());
        return 1;
    }

    Side program, bare;
    for (int round = 0; round < rounds; ++round) {
        if (!programRound(desktop, program) || !bareRound(desktop, bare))
            return 1;
        std::printf("round %d: program VmRSS %6.1f MB PSS %6.1f MB   bare VmRSS %6.1f MB PSS %6.1f MB\n", round + 1, program.rss.back(),
            program.pss.back(), bare.rss.back(), bare.pss.back());
        std::fflush(stdout);
    }
    using bench::median;
    std::printf("main process with one app shown, medians of %d rounds:\n", rounds);
    std::printf("  VmRSS:     program %6.1f MB   bare %6.1f MB   ratio %.2f (aim: at most 1.20)\n", median(program.rss), median(bare.rss),
        median(program.rss) / median(bare.rss));
    std::printf("  PSS:       program %6.1f MB   bare %6.1f MB   ratio %.2f\n", median(program.pss), median(bare.pss),
        median(program.pss) / median(bare.pss));
    std::printf("  PSS anon:  program %6.1f MB   bare %6.1f MB\n", median(program.anon), median(bare.anon));
    std::printf("  PSS file:  program %6.1f MB   bare %6.1f MB\n", median(program.file), median(bare.file));
    if (mappings)
        printMappings(program, bare);
    std::fflush(stdout);
    if (growth && !growthRun(desktop, 4))
        return 1;
    return 0;
}
