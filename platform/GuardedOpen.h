#pragma once
// Opening files where another account may have planted something: a folder
// that a group shares with root, or a file that decides what root runs. Nothing
// here follows a symbolic link it did not expect; every refusal throws
// std::runtime_error saying which file and why.
#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>

#include "platform/UniqueFd.h"

namespace platform {

// Opens a plain file in a shared folder: a link, a file with more than one name
// (a hard link to somebody else's file) or anything but a plain file is
// refused. `flags` as open(2)'s; with O_CREAT the file is made with `mode`.
// Returns an empty handle when the file does not exist and O_CREAT is not given;
// errno then says why.
UniqueFd OpenPlainFile(const std::filesystem::path& file, int flags, mode_t mode = 0);

// The text of a plain file of at most `limit` bytes in a shared folder, read
// without following a link; nullopt when it does not exist, is a link or is
// anything but a plain file.
std::optional<std::string> ReadPlainFile(const std::filesystem::path& file, std::size_t limit = 65536);

// Writes `text` into a new file beside `file`, under a name that nobody could
// have taken first (made exclusively, with random letters, never through a
// link), with exactly `mode` (the umask aside), and renames it over `file`.
void ReplaceFile(const std::filesystem::path& file, const std::string& text, mode_t mode);

// The text of a file that only its owner may have written, for instructions that
// we carry out: every folder from / down to it and the file itself must belong
// to root or to us and be writable by nobody else (a sticky folder such as /tmp
// excepted, where nobody may rename what another made). nullopt when the file
// or its folder does not exist; throws saying what is wrong otherwise.
std::optional<std::string> ReadOwnerOnlyFile(const std::filesystem::path& file, std::size_t limit = 65536);

}  // namespace platform
