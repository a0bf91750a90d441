// The folder tree built from stored paths, the country table, the country
// lookup with the geoip-database files, and the operating-system text.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "console/mainwindow/CountryFlags.h"
#include "console/mainwindow/CountryLookup.h"
#include "console/mainwindow/FolderTree.h"
#include "platform/OsVersion.h"

namespace {

// The tree as text: one line per node in tree order, indented by depth.
std::string Show(const FolderTree& tree) {
    std::string out;
    // Walks the nodes in TreeOrder. The expected strings show this as depth first, with each
    // node's children right after it. Node ids index straight into Nodes().
    for (int node : tree.TreeOrder()) {
        int depth = 0;
        // Depth counts Parent links until one is negative, so the root gets depth 0. Servers under
        // Office under Folders gets depth 2, which is four spaces of indent.
        for (int n = tree.Nodes()[static_cast<std::size_t>(node)].Parent; n >= 0;
             n = tree.Nodes()[static_cast<std::size_t>(n)].Parent)
            ++depth;
        out += std::string(static_cast<std::size_t>(depth) * 2, ' ') + "[" +
               tree.Nodes()[static_cast<std::size_t>(node)].Caption + "]\n";
    }
    return out;
}

TEST(FolderTreeTest, StoredPathsBuildTheTree) {
    struct Case {
        const char* Name;
        std::vector<std::string> Paths;
        std::string Tree;
    };
    // Paths are backslash-separated and added in order. The root is present even with nothing
    // stored. A path naming an absent parent creates each missing level. A trailing backslash
    // gives an empty caption. Siblings keep insertion order and are not sorted.
    const Case cases[] = {
        {"nothing stored", {}, "[Folders]\n"},
        {"parent before child",
         {"Folders\\Office", "Folders\\Office\\Servers", "Folders\\Home"},
         "[Folders]\n  [Office]\n    [Servers]\n  [Home]\n"},
        {"a missing parent is made on the way",
         {"Folders\\A\\B\\C"},
         "[Folders]\n  [A]\n    [B]\n      [C]\n"},
        {"an empty folder name", {"Folders\\", "Folders\\\\x"}, "[Folders]\n  []\n    [x]\n"},
        {"children keep the stored order",
         {"Folders\\B", "Folders\\A", "Folders\\B\\b2", "Folders\\B\\b1"},
         "[Folders]\n  [B]\n    [b2]\n    [b1]\n  [A]\n"},
    };
    for (const auto& c : cases) {
        // All cases share one EXPECT line, so SCOPED_TRACE tags any failure in this iteration with
        // the case name.
        SCOPED_TRACE(c.Name);
        FolderTree tree;
        for (const auto& path : c.Paths) tree.AddStoredPath(path);
        EXPECT_EQ(Show(tree), c.Tree);
    }
}

TEST(FolderTreeTest, PathOfANodeJoinsTheCaptionsFromTheRoot) {
    FolderTree tree;
    tree.AddStoredPath("Folders\\Office");
    tree.AddStoredPath("Folders\\Office\\Servers");
    // The two stored paths create Office as node 1 and Servers as node 2, in that order. Path
    // joins the captions from the root with backslashes and adds none at the end.
    EXPECT_EQ(tree.Path(0), "Folders");
    EXPECT_EQ(tree.Path(2), "Folders\\Office\\Servers");
}

TEST(CountryFlagIndexTest, PositionInTheTableOr243) {
    const std::pair<const char*, int> cases[] = {
        {"AD", 0},   {"AR", 9},   {"DE", 54},  {"GB", 74},  {"RU", 184}, {"US", 224}, {"WF", 234},
        {"ZW", 240}, {"None", 243}, {"us", 243}, {"USA", 243}, {"", 243}, {"UK", 243}, {"U", 243},
    };
    // A code must match a table entry exactly. Lowercase, three letters, one letter, the empty
    // string, None and UK all give 243, which lies past the last table index, 240.
    for (const auto& [code, index] : cases) EXPECT_EQ(CountryFlagIndex(code), index) << code;
    // There are 241 codes, so real indexes run from 0 to 240 and the fallback 243 never collides
    // with one.
    EXPECT_EQ(kCountryCodes.size(), 241u);
}

const char* const kGeoIP = "/usr/share/GeoIP/GeoIP.dat";
const char* const kGeoIPv6 = "/usr/share/GeoIP/GeoIPv6.dat";

TEST(CountryLookupTest, CountriesOfAddressesFromTheGeoIPFiles) {
    // When the database package is absent the test fails with a hint rather than passing with
    // nothing checked.
    ASSERT_TRUE(std::filesystem::exists(kGeoIP)) << "geoip-database is not installed";
    CountryLookup lookup({kGeoIP}, {kGeoIPv6});
    // Private, loopback, truncated and empty addresses give None, and a host name gives None
    // without any lookup.
    const std::pair<const char*, const char*> cases[] = {
        {"34.99.136.1", "AD"},       {"5.8.46.1", "AR"},  {"27.125.192.1", "WF"},
        {"8.8.8.8", "US"},           {"10.0.0.1", "None"}, {"192.168.1.20", "None"},
        {"127.0.0.1", "None"},       {"server.example", "None"},  // a name is never resolved
        {"34.99.136", "None"},       {"", "None"},       {"2001:4860:4860::8888", "US"},
        {"::1", "None"},
    };
    for (const auto& [address, code] : cases) EXPECT_EQ(lookup.CountryCode(address), code) << address;
}

TEST(CountryLookupTest, TheFirstReadableFileOfItsEditionIsUsedAndNoneGivesNone) {
    // A missing file is passed over; the IPv6 file is no IPv4 database.
    CountryLookup fallback({"/nonexistent/GeoIP.dat", kGeoIPv6, kGeoIP}, {});
    // The missing first file is passed over and the IPv6 file is refused as an IPv4 edition, so
    // the third file answers.
    EXPECT_EQ(fallback.CountryCode("5.8.46.1"), "AR");
    // With an empty IPv6 list, every IPv6 address gives None.
    EXPECT_EQ(fallback.CountryCode("2001:4860:4860::8888"), "None");
    CountryLookup none({"/nonexistent/GeoIP.dat"}, {"/nonexistent/GeoIPv6.dat"});
    // If no file of an edition can be opened, the lookup is still built and answers None instead
    // of failing.
    EXPECT_EQ(none.CountryCode("5.8.46.1"), "None");
}

}  // namespace

namespace {

TEST(OsVersionTextTest, DistributionNameAndKernelReleaseInTwoLines) {
    // The process id in the folder name keeps parallel runs from overwriting each other's file.
    const auto folder = std::filesystem::temp_directory_path() / ("osrelease." + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    // PRETTY_NAME wins over NAME. Double, single or no quotes are stripped, and escaped quotes are
    // unescaped. A missing or empty PRETTY_NAME falls back to Linux.
    const std::pair<const char*, const char*> cases[] = {
        {"NAME=\"Debian GNU/Linux\"\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\n", "Debian GNU/Linux 12 (bookworm)"},
        {"PRETTY_NAME='Single quoted'\n", "Single quoted"},
        {"PRETTY_NAME=Bare\n", "Bare"},
        {"PRETTY_NAME=\"Say \\\"hi\\\"\"\n", "Say \"hi\""},
        {"NAME=Other\n", "Linux"},
        {"PRETTY_NAME=\"\"\n", "Linux"},
    };
    for (const auto& [content, name] : cases) {
        // The temporary ofstream truncates the same file for each case and is closed at the end of
        // the statement, so the reader sees the whole content.
        std::ofstream(folder / "os-release") << content;
        EXPECT_EQ(platform::ReadPrettyName((folder / "os-release").string()), name) << content;
    }
    // A file that cannot be read also falls back to Linux rather than reporting an error.
    EXPECT_EQ(platform::ReadPrettyName((folder / "missing").string()), "Linux");
    std::filesystem::remove_all(folder);

    // The kernel release goes on a second line, after a space and in parentheses.
    EXPECT_EQ(platform::FormatOSVersionText("Debian GNU/Linux 12 (bookworm)", "6.1.0-18-amd64"),
              "Debian GNU/Linux 12 (bookworm)\n (Kernel 6.1.0-18-amd64)");
    // On the running machine only the shape can be checked: the second line and the closing
    // parenthesis.
    const std::string text = platform::GetOSVersionText();
    EXPECT_NE(text.find("\n (Kernel "), std::string::npos) << text;
    EXPECT_EQ(text.back(), ')');
}

}  // namespace
