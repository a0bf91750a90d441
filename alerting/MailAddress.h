#pragma once
// The sender and recipient settings: a bare address ("alerts@example.org") or
// a name with the address in angle brackets ("Orvane <alerts@example.org>").
// The address alone goes into the SMTP envelope; the whole text is the header.
#include <optional>
#include <string>

// The address for MAIL FROM / RCPT TO, or empty when the text is not a
// mailbox: nothing between the brackets, blanks or line breaks in the address,
// text after the closing bracket, brackets in the name, or a line break
// anywhere (which would break out of the header).
std::optional<std::string> EnvelopeAddress(const std::string& setting);
