// The built-in manager's files as a member of the service's group finds them:
// the member may write the shared state folder, so whatever it plants there must
// not make root's -start or -stop do anything the member chose; and the member
// can still start, stop and query the service as a console user does.
//
// Runs as root with a throw-away service account, member and group that exist
// only in a private mount namespace (copies of /etc/passwd and /etc/group are
// mounted over the real ones for this process and what it starts).
#include <gtest/gtest.h>
#include <grp.h>
#include <pwd.h>
#include <sched.h>
#include <stdlib.h>
#include <sys/mount.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "platform/Process.h"
#include "platform/ServiceStateFile.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/TestInstallation.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr const char* kServiceUser = "orvplant-svc";
constexpr const char* kMemberUser = "orvplant-member";
constexpr const char* kGroup = "orvplant";

struct Accounts {
    uid_t service = 0;
    uid_t member = 0;
    gid_t group = 0;
};

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

std::string ReadText(const fs::path& file) {
    std::ifstream in(file);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// A uid/gid from 61000 up that the machine does not use.
unsigned FreeId(bool group, unsigned after) {
    for (unsigned id = after + 1; id < 65000; ++id)
        if (group ? ::getgrgid(id) == nullptr : ::getpwuid(id) == nullptr) return id;
    return 0;
}

// Enters a private mount namespace in which the accounts exist; once per process.
const Accounts* MakeAccounts(std::string& why) {
    static std::optional<Accounts> made;
    static std::string failure;
    static bool tried = false;
    if (!tried) {
        tried = true;
        Accounts a;
        a.group = FreeId(true, 61000);
        a.service = FreeId(false, 61000);
        a.member = FreeId(false, a.service);
        static ScratchFolder files;
        const auto passwd = files.Path() / "passwd";
        const auto group = files.Path() / "group";
        fs::copy_file("/etc/passwd", passwd);
        fs::copy_file("/etc/group", group);
        std::ofstream(passwd, std::ios::app)
            << kServiceUser << ":x:" << a.service << ':' << a.group << "::/nonexistent:/usr/sbin/nologin\n"
            << kMemberUser << ":x:" << a.member << ':' << a.group << "::/nonexistent:/usr/sbin/nologin\n";
        std::ofstream(group, std::ios::app) << kGroup << ":x:" << a.group << ':' << kServiceUser << ','
                                            << kMemberUser << '\n';
        ::chmod(passwd.c_str(), 0644);
        ::chmod(group.c_str(), 0644);
        if (::unshare(CLONE_NEWNS) != 0) failure = "no private mount namespace";
        else if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) failure = "cannot make / private";
        else if (::mount(passwd.c_str(), "/etc/passwd", nullptr, MS_BIND, nullptr) != 0 ||
                 ::mount(group.c_str(), "/etc/group", nullptr, MS_BIND, nullptr) != 0)
            failure = "cannot mount the accounts";
        else made = a;
    }
    why = failure;
    return made ? &*made : nullptr;
}

class BuiltinManagerPlants : public ::testing::Test {
public:
    void SetUp() override {
        if (::geteuid() != 0) GTEST_SKIP() << "needs root to make accounts";
        if (platform::ResolveProgram("setpriv").empty()) GTEST_SKIP() << "no setpriv";
        std::string why;
        accounts = MakeAccounts(why);
        if (accounts == nullptr) GTEST_SKIP() << why;

        // Root's registrations; the group's states, databases and key.
        root = install.Root();
        registrations = root / "registrations";
        states = root / "services";
        fs::remove_all(states);
        fs::remove_all(registrations);
        fs::create_directory(states);
        for (const auto& entry : fs::recursive_directory_iterator(root)) {
            if (entry.is_symlink()) continue;
            ASSERT_EQ(::lchown(entry.path().c_str(), 0, accounts->group), 0) << entry.path();
            ::chmod(entry.path().c_str(), entry.is_directory() ? 02770 : 0660);
        }
        ASSERT_EQ(::chown(root.c_str(), 0, accounts->group), 0);
        ::chmod(root.c_str(), 0750);
        ::setenv("ORVANE_SERVICE_DIR", states.c_str(), 1);
        ::setenv("ORVANE_SERVICE_REGISTRATIONS", registrations.c_str(), 1);
        const auto r = RunProgram({ORVANESVC, "-install", "-silent", std::string("--user=") + kServiceUser});
        ASSERT_EQ(r.ExitCode, 0) << r.Output;
    }
    void TearDown() override {
        if (accounts == nullptr) return;
        RunProgram({ORVANESVC, "-stop"});
        // A service that a plant left running (or that would not stop): only
        // this installation's, which the manager started with its state
        // folder; the services of tests running beside this one go on.
        const std::string ours = std::string(platform::kStateFileVariable) + "=" + states.string() + "/";
        for (const pid_t pid : ProcessesMentioning(std::string(ORVANESVC) + '\0' + "--foreground", ours))
            ::kill(pid, SIGKILL);
        ::unsetenv("ORVANE_SERVICE_DIR");
        ::unsetenv("ORVANE_SERVICE_REGISTRATIONS");
    }

    // Runs a command as the group's member.
    RunResult AsMember(std::vector<std::string> argv, std::chrono::milliseconds limit = 30s) const {
        std::vector<std::string> command{platform::ResolveProgram("setpriv"), std::string("--reuid=") + kMemberUser,
                                         "--regid=" + std::to_string(accounts->group), "--init-groups", "--"};
        command.insert(command.end(), argv.begin(), argv.end());
        return RunProgram(command, limit);
    }
    RunResult MemberShell(const std::string& script) const { return AsMember({"/bin/sh", "-c", script}); }

    std::optional<uid_t> ServiceUid() const {
        const auto status = RunProgram({ORVANESVC, "-status"});
        const auto at = status.Output.find("(pid ");
        if (at == std::string::npos) return std::nullopt;
        const pid_t pid = std::stoi(status.Output.substr(at + 5));
        std::ifstream in("/proc/" + std::to_string(pid) + "/status");
        std::string line;
        while (std::getline(in, line))
            if (line.rfind("Uid:", 0) == 0) return static_cast<uid_t>(std::stoul(line.substr(4)));
        return std::nullopt;
    }

    TestInstallation install;
    const Accounts* accounts = nullptr;
    fs::path root, registrations, states;
};

// What a member plants, what root then runs, and what the plant achieved ("" when
// nothing: the test's expectation for every row).
struct Plant {
    const char* name;
    std::function<std::string(BuiltinManagerPlants&)> run;
};

// Writes a registration as the member wherever it can: the registration folder
// and, where registrations used to be, the state folder.
std::string PlantRegistration(const BuiltinManagerPlants& t, const fs::path& registrations, const fs::path& states,
                              const std::string& lines) {
    std::string script;
    for (const auto& dir : {registrations, states})
        script += "printf '" + lines + "' > " + dir.string() + "/KestraneOrvane.service.new && mv -f " +
                  dir.string() + "/KestraneOrvane.service.new " + dir.string() + "/KestraneOrvane.service; ";
    return t.MemberShell(script + "true").Output;
}

TEST_F(BuiltinManagerPlants, NothingAMemberPlantsIsCarriedOutByRoot) {
    const fs::path svc = ORVANESVC;
    const std::vector<Plant> plants = {
        {"a registration without User= (the member's command)",
         [&](BuiltinManagerPlants& t) {
             const auto proof = t.root / "ran-as";
             PlantRegistration(t, t.registrations, t.states,
                               "Name=KestraneOrvane\\nArg=/bin/sh\\nArg=-c\\nArg=id -u > " + proof.string() + "\\n");
             EXPECT_TRUE(fs::exists(t.states / "KestraneOrvane.service"));  // the plant itself worked
             RunProgram({ORVANESVC, "-start"}, 15s);
             return fs::exists(proof) ? "ran the member's command as uid " + ReadText(proof) : std::string();
         }},
        {"an environment line (LD_PRELOAD) beside User=",
         [&](BuiltinManagerPlants& t) {
             const std::string lines = "Name=KestraneOrvane\\nArg=" + svc.string() +
                                       "\\nArg=--foreground\\nUser=" + kServiceUser +
                                       "\\nEnv=LD_PRELOAD=/orvane-planted-library.so\\n";
             PlantRegistration(t, t.registrations, t.states, lines);
             EXPECT_TRUE(fs::exists(t.states / "KestraneOrvane.service"));
             RunProgram({ORVANESVC, "-start"}, 15s);
             const auto log = ReadText(t.states / "KestraneOrvane.log");
             return Contains(log, "orvane-planted-library") ? "root's start loaded the member's LD_PRELOAD"
                                                            : std::string();
         }},
        {"a foreign Pid in the state file",
         [&](BuiltinManagerPlants& t) {
             ChildProcess victim({platform::ResolveProgram("sleep"), "120"}, t.root / "victim.out");
             t.MemberShell("printf 'State=4\\nPid=" + std::to_string(victim.Pid()) + "\\n' > " +
                           (t.states / "KestraneOrvane.state.new").string() + " && mv -f " +
                           (t.states / "KestraneOrvane.state.new").string() + " " +
                           (t.states / "KestraneOrvane.state").string());
             EXPECT_TRUE(Contains(ReadText(t.states / "KestraneOrvane.state"), std::to_string(victim.Pid())));
             RunProgram({ORVANESVC, "-stop"}, 15s);
             return victim.WaitFor(500ms) ? "root's -stop signalled an unrelated root process" : std::string();
         }},
        {"a link at the lock's name",
         [&](BuiltinManagerPlants& t) {
             const auto target = t.root / "made-through-lock";
             t.MemberShell("ln -sfn " + target.string() + " " + (t.states / "KestraneOrvane.state.lock").string());
             EXPECT_TRUE(fs::is_symlink(t.states / "KestraneOrvane.state.lock"));
             const auto start = RunProgram({ORVANESVC, "-start"}, 15s);
             if (fs::exists(target)) return std::string("root created the link's target");
             return Contains(start.Output, "symbolic link; refusing") ? std::string() : "no refusal: " + start.Output;
         }},
        {"a link at the log's name",
         [&](BuiltinManagerPlants& t) {
             const auto target = t.root / "made-through-log";
             t.MemberShell("ln -sfn " + target.string() + " " + (t.states / "KestraneOrvane.log").string());
             EXPECT_TRUE(fs::is_symlink(t.states / "KestraneOrvane.log"));
             const auto start = RunProgram({ORVANESVC, "-start"}, 15s);
             if (fs::exists(target)) return std::string("root created the link's target and logged into it");
             return Contains(start.Output, "symbolic link; refusing") ? std::string() : "no refusal: " + start.Output;
         }},
        {"a link in place of the state folder",
         [&](BuiltinManagerPlants& t) {
             // As installed: the state folder sits in a folder that the group may write.
             const auto shared = t.root / "shared";
             const auto states = shared / "services";
             for (const auto& dir : {shared, states}) {
                 fs::create_directory(dir);
                 EXPECT_EQ(::chown(dir.c_str(), 0, t.accounts->group), 0);
                 ::chmod(dir.c_str(), 02770);
             }
             const auto target = t.root / "roots-own-folder";
             fs::create_directory(target);
             ::chmod(target.c_str(), 0755);
             t.MemberShell("mv " + states.string() + " " + states.string() + ".old && ln -s " + target.string() +
                           " " + states.string());
             EXPECT_TRUE(fs::is_symlink(states));
             ::setenv("ORVANE_SERVICE_DIR", states.c_str(), 1);
             RunProgram({ORVANESVC, "-start"}, 15s);
             RunProgram({ORVANESVC, "-stop"}, 15s);
             ::setenv("ORVANE_SERVICE_DIR", t.states.c_str(), 1);
             std::string made;
             for (const auto& entry : fs::directory_iterator(target)) made += entry.path().filename().string() + " ";
             return made.empty() ? std::string() : "root created in a folder of its own: " + made;
         }},
        {"a FIFO at the state file's name",
         [&](BuiltinManagerPlants& t) {
             const auto state = (t.states / "KestraneOrvane.state").string();
             t.MemberShell("rm -f " + state + " && mkfifo " + state);
             EXPECT_TRUE(fs::is_fifo(state));
             const auto r = RunProgram({ORVANESVC, "-status"}, 5s);
             return r.ExitCode == -1 ? "root's -status hung on it" : std::string();
         }},
    };
    int carriedOut = 0;
    for (const auto& plant : plants) {
        // Each plant on a fresh registration and state.
        TearDown();
        SetUp();
        const auto effect = plant.run(*this);
        if (!effect.empty()) ++carriedOut;
        std::cout << "[ plant ] " << plant.name << ": " << (effect.empty() ? "refused" : effect) << '\n';
        EXPECT_EQ(effect, "") << plant.name;
    }
    std::cout << "[ plant ] carried out by root: " << carriedOut << " of " << plants.size() << '\n';
}

// A member starts, queries and stops the service as the console does; and stops
// one that root started as the service account.
TEST_F(BuiltinManagerPlants, AMemberStillStartsAndStopsTheService) {
    const auto start = AsMember({ORVANESVC, "-start"});
    ASSERT_EQ(start.ExitCode, 0) << start.Output;
    EXPECT_EQ(ServiceUid(), accounts->member);  // only root changes users
    const auto status = AsMember({ORVANESVC, "-status"});
    EXPECT_EQ(status.ExitCode, 0) << status.Output;
    const auto stop = AsMember({ORVANESVC, "-stop"});
    EXPECT_EQ(stop.ExitCode, 0) << stop.Output;
    EXPECT_EQ(stop.Output, "KestraneOrvane: stopped\n");

    const auto rootStart = RunProgram({ORVANESVC, "-start"});
    ASSERT_EQ(rootStart.ExitCode, 0) << rootStart.Output;
    EXPECT_EQ(ServiceUid(), accounts->service);
    const auto memberStop = AsMember({ORVANESVC, "-stop"});  // through the stop request
    EXPECT_EQ(memberStop.ExitCode, 0) << memberStop.Output;
    EXPECT_EQ(RunProgram({ORVANESVC, "-status"}).ExitCode, 3);

    // And root stops what it started (by signal: the pid is the registered
    // program run by the registered account).
    ASSERT_EQ(RunProgram({ORVANESVC, "-start"}).ExitCode, 0);
    const auto rootStop = RunProgram({ORVANESVC, "-stop"});
    EXPECT_EQ(rootStop.ExitCode, 0) << rootStop.Output;
}

}  // namespace
