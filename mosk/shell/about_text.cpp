// SPDX-License-Identifier: MIT
#include "mosk/shell/about_text.h"

namespace mosk {

std::string aboutText(const std::string& engineName, const std::string& engineVersion)
{
    const std::string crlf = "\r\n";
    // Lines end in CR LF. The engine line reads, for example, "using X ver.1.2" and is followed by
    // four empty lines.
    return std::string("Pavona MOSK ") + kProgramVersion + crlf +
           "made by the Pavona developers" + crlf +
           "using " + engineName + " ver." + engineVersion + crlf + crlf +
           crlf + crlf + crlf;
}

} // namespace mosk
