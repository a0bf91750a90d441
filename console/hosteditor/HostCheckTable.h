#pragma once
// The host editor's eighteen check types in the order of its category list:
// where each one's settings live in the dialog and what it stores.
#include <cstdint>
#include <iterator>
#include <string_view>

enum class CheckCategory { PortChecks, SqlChecks, Rma };

inline constexpr const char* kCheckCategoryCaptions[] = {"Port Checks", "SQL Checks", "RMA"};

struct HostCheckKind {
    const char* Item;           // caption of its item in the category list
    CheckCategory Category;
    const char* Page;           // its settings page
    const char* EnableBox;
    const char* EnableCaption;
    const char* ValueLabel;
    const char* SpinEdit;
    std::int32_t Initial;       // the spin edit's initial value
    const char* Unit;           // shown after the spin edit; may be empty
    const char* TextLabel;      // the disk or folder text (CheckSend), or nullptr
    const char* TextEdit;
    const char* CheckType;      // as stored and as the service dispatches on it
};

inline constexpr HostCheckKind kHostCheckKinds[] = {
    {"TCP", CheckCategory::PortChecks, "cxTabTCP", "cxCheckBoxTCP", "Enable TCP Check", "Port :", "cxSpinEditTCP", 0,
     "", nullptr, nullptr, "TCP"},
    {"FTP", CheckCategory::PortChecks, "cxTabFTP", "cxCheckBoxFTP", "Enable FTP Check", "Port :", "cxSpinEditFTP", 21,
     "", nullptr, nullptr, "FTP"},
    {"SSH", CheckCategory::PortChecks, "cxTabSSH", "cxCheckBoxSSH", "Enable SSH Check", "Port :", "cxSpinEditSSH", 22,
     "", nullptr, nullptr, "SSH"},
    {"Telnet", CheckCategory::PortChecks, "cxTabTelnet", "cxCheckBoxTelnet", "Enable Telnet Check", "Port :",
     "cxSpinEditTelnet", 23, "", nullptr, nullptr, "Telnet"},
    {"SMTP", CheckCategory::PortChecks, "cxTabSMTP", "cxCheckBoxSMTP", "Enable SMTP Check", "Port :",
     "cxSpinEditSMTP", 25, "", nullptr, nullptr, "SMTP"},
    {"DNS", CheckCategory::PortChecks, "cxTabDNS", "cxCheckBoxDNS", "Enable DNS Check", "Port :", "cxSpinEditDNS", 53,
     "", nullptr, nullptr, "DNS"},
    {"HTTP", CheckCategory::PortChecks, "cxTabHTTP", "cxCheckBoxHTTP", "Enable HTTP Check", "Port :",
     "cxSpinEditHTTP", 80, "", nullptr, nullptr, "HTTP"},
    {"POP3", CheckCategory::PortChecks, "cxTabPOP3", "cxCheckBoxPOP3", "Enable POP3 Check", "Port :",
     "cxSpinEditPOP3", 110, "", nullptr, nullptr, "POP3"},
    {"IMAP", CheckCategory::PortChecks, "cxTabImap", "cxCheckBoxImap", "Enable IMAP Check", "Port :",
     "cxSpinEditImap", 143, "", nullptr, nullptr, "IMAP"},
    {"HTTPS", CheckCategory::PortChecks, "cxTabHttps", "cxCheckBoxHTTPS", "Enable HTTPS Check", "Port :",
     "cxSpinEditHTTPS", 443, "", nullptr, nullptr, "HTTPS"},
    // The service waits this many seconds for each echo reply.
    {"Ping", CheckCategory::PortChecks, "cxTabPing", "cxCheckBoxPing", "Enable Ping Check", "TimeOut :",
     "cxSpinEditPing", 0, "sec.", nullptr, nullptr, "Ping"},
    {"Tracert", CheckCategory::PortChecks, "cxTabTracert", "cxCheckBoxTracert", "Enable Tracert Check", "TimeOut :",
     "cxSpinEditTracert", 0, "sec.", nullptr, nullptr, "Tracert"},
    {"MySQL", CheckCategory::SqlChecks, "cxTabMysql", "cxCheckBoxMysql", "Enable MYSQL Check", "Port :",
     "cxSpinEditmysql", 3306, "", nullptr, nullptr, "MySql"},
    {"MSSQL", CheckCategory::SqlChecks, "cxTabMSSQL", "cxCheckBoxMSSQL", "Enable MSSQL Check", "Port :",
     "cxSpinEditMSSQL", 1532, "", nullptr, nullptr, "MSSQL"},
    {"Oracle", CheckCategory::SqlChecks, "cxTabOracle", "cxCheckBoxOracle", "Enable Oracle Check", "Port :",
     "cxSpinEditOracle", 1521, "", nullptr, nullptr, "Oracle"},
    {"CPU Usage", CheckCategory::Rma, "cxTabCPU", "cxCheckBoxCPUUsage", "Enable CPU Usage Check", "Greater by:",
     "cxSpinEditCPU", 90, "%", nullptr, nullptr, "CPU Usage"},
    {"Free Disk Space", CheckCategory::Rma, "cxTabDiskFree", "cxCheckBoxDiskFree", "Enable Free Disk Space Check",
     "Less :", "cxSpinEditDiskFree", 1, "Gb", "Disk :", "cxTextEditDiskSpace", "Free Disk Space"},
    {"Folder Size", CheckCategory::Rma, "cxTabFolderSize", "cxCheckBoxFolderSize", "Enable Folder Size Check",
     "Greater by :", "cxSpinEditFolderSize", 1, "Mb", "Folder:", "cxTextEditFolderSize", "Folder Size"},
};

inline constexpr int kHostCheckKindCount = static_cast<int>(std::size(kHostCheckKinds));

// The check kind a stored CheckType stands for, or -1. Types are compared
// exactly; the spellings "Mysql", "MYSQL" and "ORACLE" that older stores hold
// count as the MySQL and Oracle checks.
inline int HostCheckKindOf(std::string_view storedType) {
    if (storedType == "Mysql" || storedType == "MYSQL") storedType = "MySql";
    if (storedType == "ORACLE") storedType = "Oracle";
    for (int i = 0; i < kHostCheckKindCount; ++i)
        if (storedType == kHostCheckKinds[i].CheckType) return i;
    return -1;
}
