// The key files of the registry layer: what is written reads back the same.
#include "platform/Registry.h"
#include "tests/support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>

namespace {

// Every test in this file writes and reads this one hive and key, passing the backslashes,
// including the leading and trailing ones, as they stand.
constexpr const char* kHive = "HKEY_LOCAL_MACHINE";
constexpr const char* kKey = "\\SOFTWARE\\Kestrane\\Test\\";

// Points $ORVANE_REGISTRY at a scratch folder for the test's lifetime.
class ScratchRegistry {
public:
    // m_folder is built before this body runs, so its path exists when the variable is set. The
    // old value is saved first so the destructor can put it back, and the third argument 1 makes
    // setenv replace a value that is already there.
    ScratchRegistry() {
        if (const char* old = std::getenv("ORVANE_REGISTRY")) m_old = old;
        ::setenv("ORVANE_REGISTRY", m_folder.Path().c_str(), 1);
    }
    // The variable is restored or removed before the members are destroyed, so it stops pointing
    // at the scratch folder before that folder is removed.
    ~ScratchRegistry() {
        if (m_old) ::setenv("ORVANE_REGISTRY", m_old->c_str(), 1);
        else ::unsetenv("ORVANE_REGISTRY");
    }

private:
    ScratchFolder m_folder;
    // An empty optional means the variable was unset, which is not the same as being set to an
    // empty string.
    std::optional<std::string> m_old;
};

}  // namespace

// Covers names with a leading space, non-ASCII bytes and ';', and values holding '=', '#', a tab
// or nothing at all.
TEST(RegistryKey, WrittenValuesReadBackUnchanged) {
    ScratchRegistry registry;
    const std::map<std::string, std::string> values = {
        {"Path", "/opt/orvane/"},   {" Blank first", " and a value with = and # inside "},
        {"Empty", ""},              {"Name#With#Hashes", "#"},
        {"Ünïcode", "wert=ä"},      {"semi;colon", "\t tab"},
    };
    platform::RegistryKey::WriteValues(kHive, kKey, values);
    const auto key = platform::RegistryKey::OpenExisting(kHive, kKey);
    ASSERT_TRUE(key);
    // Each value is streamed with its name, so a failure shows which entry did not come back
    // unchanged.
    for (const auto& [name, value] : values) EXPECT_EQ(key->ReadString(name), value) << name;
}

TEST(RegistryKey, NamesThatCannotReadBackAreRefusedAndNothingIsWritten) {
    ScratchRegistry registry;
    // This first write makes Kept=1 the known content, so the refusals below can be shown to leave
    // the file alone.
    platform::RegistryKey::WriteValues(kHive, kKey, {{"Kept", "1"}});
    // A line starting with '#' is a comment to the reader: such a name would be lost.
    for (const std::string name : {"#Path", "#", "", "a=b", "line\nbreak", "cr\r"}) {
        // Each bad name shares its call with the valid "Other", and "Other" must never appear
        // afterwards, so a refusal stops the whole map from being written.
        EXPECT_THROW(platform::RegistryKey::WriteValues(kHive, kKey, {{"Other", "2"}, {name, "x"}}),
                     std::runtime_error)
            << name;
    }
    // A line break is refused in a value as well as in a name.
    EXPECT_THROW(platform::RegistryKey::WriteValues(kHive, kKey, {{"Value", "two\nlines"}}), std::runtime_error);
    const auto key = platform::RegistryKey::OpenExisting(kHive, kKey);
    ASSERT_TRUE(key);
    EXPECT_EQ(key->ReadString("Kept"), "1");
    EXPECT_EQ(key->ReadString("Other"), std::nullopt);
}

TEST(RegistryKey, AKeyFileWithCrLfLineEndsReadsLikeOneWithLf) {
    ScratchRegistry registry;
    const auto file = platform::RegistryKey::FileOf(kHive, kKey);
    std::filesystem::create_directories(file.parent_path());
    // As an editor on another system may save it: CR LF, a comment, a blank line.
    std::ofstream(file, std::ios::binary) << "# written elsewhere\r\nPath=/opt/orvane/\r\n\r\nVersion=1.00\r\n"
                                          << "Empty=\r\nLast=no line end";
    // The file was written in binary mode, so the CR bytes reach the reader untranslated. The
    // temporary stream was closed at the end of that statement, before this read.
    const auto key = platform::RegistryKey::OpenExisting(kHive, kKey);
    ASSERT_TRUE(key);
    EXPECT_EQ(key->ReadString("Path"), "/opt/orvane/");
    EXPECT_EQ(key->ReadString("Version"), "1.00");
    // "Empty=" reads as a present, empty value, not as a missing one.
    EXPECT_EQ(key->ReadString("Empty"), "");
    // The last line has no line end and is still parsed.
    EXPECT_EQ(key->ReadString("Last"), "no line end");
    // The comment line does not become a value name.
    EXPECT_EQ(key->ReadString("# written elsewhere"), std::nullopt);
}
