#pragma once
// The operating-system text shown on the console's Support page, in two lines:
// the distribution's name, then a blank and the kernel release in parentheses,
// e.g. "Debian GNU/Linux 12 (bookworm)\n (Kernel 6.1.0-18-amd64)".
#include <string>

namespace platform {

std::string GetOSVersionText();

// The pieces, for tests: PRETTY_NAME of an os-release file ("Linux" when the file
// or the field is missing), and the text made from a name and a kernel release.
std::string ReadPrettyName(const std::string& osReleaseFile);
std::string FormatOSVersionText(const std::string& prettyName, const std::string& kernelRelease);

}  // namespace platform
