#pragma once
// "Send test mail" of the settings dialog's mail page: one real mail to the
// "Mail To" address with the mail settings as they stand in the dialog, and
// what came of it in words: the server's last answer, or why it failed. Runs on
// the caller's thread and waits for the server (bounded by the time-out).
#include <string>

struct TestMailInput {
    std::string Server;  // host[:port], port 25 by default
    bool Login = false;
    std::string User;
    std::string Password;
    std::string From;  // "address" or "Name <address>"
    std::string To;
    int DialogTimeOut = 0;  // the dialog's value, waited ten times over in ms; 0 or less: 30 s
};

struct TestMailResult {
    bool Sent = false;
    std::string Text;        // for the administrator
    std::string LastAnswer;  // the server's last line, if it said anything
};

TestMailResult SendTestMail(const TestMailInput& settings);
