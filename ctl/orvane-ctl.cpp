// orvane-ctl: the alerting of a running service from a terminal: the state of
// every check, the outages, acknowledging an outage, muting all notices.
#include <chrono>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "store/AlertControl.h"
#include "store/ErrorDate.h"
#include "store/TScannerInfo.h"

namespace {

// Help goes to standard output. Usage errors go to standard error before the program exits with 2.
void Usage(const std::string& program, std::ostream& out) {
    out << "usage: " << program << " [--errors-db FILE] COMMAND\n"
        << "  status                      the state of every check, the mute and the last cycle\n"
        << "  outages [--all]             the open outages (--all: also the ended ones)\n"
        << "  ack HOST CHECKTYPE PORT [--note TEXT] [--by NAME] [--minutes N]\n"
        << "                              acknowledge a check that is down: no reminders, no\n"
        << "                              more alert programs, the recovery still mailed;\n"
        << "                              until the recovery, or for N minutes\n"
        << "  unack HOST CHECKTYPE PORT   take an acknowledgement back: reminders resume\n"
        << "  mute MINUTES [--note TEXT] [--by NAME]\n"
        << "                              no mail and no alert program of any check for MINUTES\n"
        << "  unmute                      lift the mute\n"
        << "  PORT is as the failure reports show it: the port, or the target of an agent check.\n"
        << "  The errors database is the installation's (the key under $ORVANE_REGISTRY).\n";
}

// Whole seconds of the system clock. This is the unit of the acknowledgement and mute times handed
// to AlertControl.
std::int64_t NowSeconds() {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// An absent time or a time of 0 prints as "-". Any other time prints in the form that
// ErrorDateText gives.
std::string When(std::optional<std::int64_t> seconds) {
    if (!seconds || *seconds == 0) return "-";
    return ErrorDateText(std::chrono::system_clock::time_point(std::chrono::seconds(*seconds)));
}

// SUDO_USER comes first, so a command run through sudo records the calling user. Without either
// variable the name is "orvane-ctl".
std::string DefaultUser() {
    const char* user = std::getenv("SUDO_USER");
    if (user == nullptr || *user == '\0') user = std::getenv("USER");
    return user != nullptr && *user != '\0' ? user : "orvane-ctl";
}

// Accepts only base-10 text with nothing after the number, from 1 to 10 * 366 * 24 * 60 =
// 5,270,400 minutes. errno is cleared first because strtoll sets it only on failure. The upper
// bound also keeps minutes * 60 small, at most 316,224,000 seconds.
bool ParseCount(const char* text, std::int64_t& value) {
    char* end = nullptr;
    errno = 0;
    const long long v = std::strtoll(text, &end, 10);
    if (errno != 0 || end == text || *end != '\0' || v <= 0 || v > 10LL * 366 * 24 * 60) return false;
    value = v;
    return true;
}

int Status(const AlertControl& control) {
    const auto now = NowSeconds();
    const auto monitor = control.Monitor();
    std::cout << "last cycle: " << When(monitor.LastCycleEnd);
    // The cycle counts are printed only when a last cycle end is present.
    if (monitor.LastCycleEnd)
        std::cout << ", " << monitor.LastCycleJobs << " jobs, " << monitor.LastCycleFailed << " failed, "
                  << monitor.LastCycleMs << " ms";
    std::cout << '\n';
    // Muted(now) decides here, so a mute whose time has passed prints as "not muted".
    if (monitor.Muted(now))
        std::cout << "muted until " << When(monitor.MuteUntil) << " by " << monitor.MutedBy
                  << (monitor.MuteNote.empty() ? "" : ": " + monitor.MuteNote) << '\n';
    else
        std::cout << "not muted\n";
    for (const auto& s : control.States()) {
        std::cout << s.State << '\t' << s.Key.Host << '\t' << s.Key.ScanType << '\t' << s.Key.Port << "\tsince "
                  << When(s.Since);
        // The failure count and last message appear only for states other than "up".
        if (s.State != "up") std::cout << '\t' << s.FailCount << " failed\t" << s.LastMessage;
        if (s.Acknowledged(now))
            std::cout << "\tacknowledged by " << s.AckBy << (s.AckNote.empty() ? "" : ": " + s.AckNote);
        std::cout << '\n';
    }
    return 0;
}

int Outages(const AlertControl& control, bool all) {
    // The argument is the negation of --all. By the usage text, the default lists only the open
    // outages.
    for (const auto& o : control.Outages(!all)) {
        std::cout << o.Id << '\t' << o.Key.Host << '\t' << o.Key.ScanType << '\t' << o.Key.Port << "\tfrom "
                  << When(o.Started) << "\tto " << (o.Ended ? When(o.Ended) : "now") << '\t' << o.FailedChecks
                  << " failed\t" << o.LastMessage << '\n';
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    // The program name is the base name of argv[0], or "orvane-ctl" when argv[0] is missing or
    // empty.
    const std::string program =
        argc > 0 && argv[0] != nullptr && *argv[0] != '\0' ? std::filesystem::path(argv[0]).filename().string()
                                                           : "orvane-ctl";
    std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    std::string errorsDb;
    // --by overrides the default user for both ack and mute.
    std::string note, by = DefaultUser();
    std::int64_t minutes = 0;
    bool all = false;
    std::vector<std::string> words;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // When an option that takes a value is the last argument, it matches none of its own
        // branches. It then fails as an unknown option, so "--note" at the end exits with 2.
        const bool hasValue = i + 1 < args.size();
        if (a == "--help" || a == "-h") {
            Usage(program, std::cout);
            return 0;
        } else if (a == "--version") {
            std::cout << program << ' ' << ORVANE_VERSION << '\n';
            return 0;
        } else if (a == "--errors-db" && hasValue) {
            errorsDb = args[++i];
        } else if (a == "--note" && hasValue) {
            note = args[++i];
        } else if (a == "--by" && hasValue) {
            by = args[++i];
        } else if (a == "--minutes" && hasValue) {
            // An invalid --minutes ends the run with 2 at once, before any command is looked at.
            if (!ParseCount(args[++i].c_str(), minutes)) {
                std::cerr << program << ": --minutes wants a whole number of minutes above 0\n";
                return 2;
            }
        } else if (a == "--all") {
            all = true;
        } else if (a.rfind("--", 0) == 0) {
            std::cerr << program << ": unknown option: " << a << '\n';
            Usage(program, std::cerr);
            return 2;
        } else {
            // Options may come between the words, so "ack --note x host ping 80" gives the words
            // ack, host, ping and 80.
            words.push_back(a);
        }
    }
    if (words.empty()) {
        Usage(program, std::cerr);
        return 2;
    }
    try {
        // Without --errors-db the database path comes from the installation key. A missing key or
        // an empty path exits with 1.
        if (errorsDb.empty()) {
            TScannerInfo info;
            if (!ReadInstallInfo(info) || info.EDatabasePath.empty()) {
                std::cerr << program << ": no installation key " << DescribeInstallKey()
                          << " (give --errors-db FILE)\n";
                return 1;
            }
            errorsDb = info.EDatabasePath;
        }
        AlertControl control(errorsDb);
        if (!control.Available()) {
            std::cerr << program << ": " << errorsDb << " has no alerting tables: run orvane-setup on the installation\n";
            return 1;
        }
        const std::string& command = words[0];
        // Each command needs an exact word count. A wrong count falls through to the final error
        // with exit 2. Options that a command does not use, such as --all with status, are
        // ignored.
        if (command == "status" && words.size() == 1) return Status(control);
        if (command == "outages" && words.size() == 1) return Outages(control, all);
        if (command == "ack" && words.size() == 4) {
            std::optional<std::int64_t> until;
            const auto now = NowSeconds();
            // With no --minutes, until stays empty and the acknowledgement lasts until recovery.
            // "--minutes 30" gives now + 1800 seconds.
            if (minutes > 0) until = now + minutes * 60;
            // A false result is reported as the check not being down, and the program exits with
            // 1.
            if (!control.Acknowledge({words[1], words[2], words[3]}, by, note, until, now)) {
                std::cerr << program << ": " << words[1] << " " << words[2] << " " << words[3] << " is not down\n";
                return 1;
            }
            std::cout << "acknowledged " << words[1] << " " << words[2] << " " << words[3]
                      << (until ? " until " + When(until) : " until it recovers") << '\n';
            return 0;
        }
        if (command == "unack" && words.size() == 4) {
            if (!control.Unacknowledge({words[1], words[2], words[3]})) {
                std::cerr << program << ": " << words[1] << " " << words[2] << " " << words[3]
                          << " has no acknowledgement\n";
                return 1;
            }
            std::cout << "acknowledgement taken back: " << words[1] << " " << words[2] << " " << words[3] << '\n';
            return 0;
        }
        if (command == "mute" && words.size() == 2) {
            std::int64_t muteMinutes = 0;
            // Mute takes its minutes from the word, not from --minutes.
            if (!ParseCount(words[1].c_str(), muteMinutes)) {
                std::cerr << program << ": mute wants a whole number of minutes above 0\n";
                return 2;
            }
            const auto until = NowSeconds() + muteMinutes * 60;
            control.Mute(until, by, note);
            std::cout << "muted until " << When(until) << '\n';
            return 0;
        }
        if (command == "unmute" && words.size() == 1) {
            control.Unmute();
            std::cout << "not muted\n";
            return 0;
        }
    } catch (const std::exception& e) {
        // Exceptions from reading the key or from the database end the run with 1. Exit 1 is for
        // failures at run time, exit 2 for usage errors.
        std::cerr << program << ": " << e.what() << '\n';
        return 1;
    }
    // Reached by an unknown command or a known command with the wrong number of words.
    std::cerr << program << ": unknown command or wrong arguments\n";
    Usage(program, std::cerr);
    return 2;
}
