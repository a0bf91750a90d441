/*
 * Creates a uniquely named folder under the system temp directory and deletes its whole tree on
 * destruction.
 */
#include "tests/support/ScratchFolder.h"

#include <cstdlib>
#include <stdexcept>
#include <string>

ScratchFolder::ScratchFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "orvane-test-XXXXXX").string();
    // mkdtemp replaces the XXXXXX in place, so pattern then holds the created path.
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    m_path = pattern;
}

ScratchFolder::~ScratchFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(m_path, ignored);
}
