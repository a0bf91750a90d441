/*
 * Makes a fresh, uniquely named folder under the system temporary directory, leaves the path empty
 * if that fails, and removes the folder with all its contents on destruction.
 */
#include "ScratchFolder.h"

#include <cstdlib>
#include <string>

ScratchFolder::ScratchFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "orvane-alerting-XXXXXX").string();
    if (::mkdtemp(pattern.data()) != nullptr) m_path = pattern;
}

ScratchFolder::~ScratchFolder() {
    std::error_code ignored;
    if (!m_path.empty()) std::filesystem::remove_all(m_path, ignored);
}
