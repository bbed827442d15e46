#pragma once
// SifterPNG --run: the batch run without a window, for scripts.
//
// SifterPNG --run [--ini FILE] [--folder DIR] FILES...
//     settings from FILE (default SifterPNG2.ini beside the program; a named
//     FILE must exist), read and checked as the window reads them; the listed
//     files taken as the window's command line takes them (names without an
//     image extension and repeated names dropped). --folder puts the new files
//     into DIR instead of beside the listed files. One line per step and per
//     finished file on standard output, every message and one line per failed
//     file on standard error; questions take their "No" answer.
//
// Exit codes: 0 every listed file got its new file; 1 the run ended early
// (a missing tool, settings out of range, a stop by SIGINT or SIGTERM); 3 the
// run went through its list but some files failed; 2 a bad command line.

#include <atomic>
#include <iosfwd>
#include <string>
#include <vector>

namespace common {
class SusieLoader;
}

namespace sifter {

inline constexpr const char* kSifterVersion = "5.04";

inline constexpr int kExitAllMade = 0;
inline constexpr int kExitEndedEarly = 1;
inline constexpr int kExitBadCommandLine = 2;
inline constexpr int kExitSomeFailed = 3;

struct ConsoleRunEnvironment {
    std::string programDir;     // with a trailing '/'
    std::string pathVariable;   // the PATH value
    const common::SusieLoader* plugIns = nullptr;
    const std::atomic<bool>* stop = nullptr;  // set by the signal handlers
    std::ostream* out = nullptr;
    std::ostream* err = nullptr;
};

// The usage text of both forms of the program.
std::string UsageText();

// Runs the batch on the arguments after "--run"; returns the exit code.
int RunFromConsole(const std::vector<std::string>& args, const ConsoleRunEnvironment& env);

} // namespace sifter
