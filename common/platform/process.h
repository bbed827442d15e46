// SPDX-License-Identifier: MIT
#pragma once
// Starting another program and waiting for it: posix_spawn, never a shell,
// so every argument reaches the program as it is.

#include <functional>
#include <string>
#include <vector>

namespace common {

struct ProcessOptions {
    // The child runs at nice 19 from its first instruction; otherwise at the
    // normal priority (best effort when the calling thread runs lower).
    bool idle = false;
    // The child's standard error goes into a pipe whose last bytes are kept
    // (ProcessOutcome::errorTail) instead of to this process's stderr.
    bool captureErrors = false;
    // The child's standard output goes to /dev/null.
    bool discardOutput = false;
    // Asked now and then while the child runs. With it, the child runs in a
    // process group of its own (so a terminal's Ctrl+C does not reach it
    // behind our back); once it returns true the group gets SIGTERM, and
    // SIGKILL when it has not ended within stopGraceMilliseconds.
    std::function<bool()> stopRequested;
    int stopGraceMilliseconds = 2000;
};

struct ProcessOutcome {
    bool started = false;   // false: the program could not be started at all
    bool exited = false;    // ended by exit (not by a signal)
    int exitCode = -1;      // when exited
    int signal = 0;         // the signal that ended it, when not exited
    int startError = 0;     // errno of a failed start
    std::string errorTail;  // with captureErrors: the last bytes of its stderr

    bool succeeded() const { return started && exited && exitCode == 0; }
    // The last non-empty line of errorTail (without the line end).
    std::string lastErrorLine() const;
};

// Runs program (a path) with args as its argument vector (args[0] included,
// as the program sees it), this process's environment and current folder,
// and waits for it to end: without a time limit unless a stop is asked for
// (ProcessOptions::stopRequested). The child starts with the default action
// for SIGINT, SIGTERM, SIGHUP and SIGPIPE, whatever this process does with
// them.
ProcessOutcome runProcess(const std::string& program, const std::vector<std::string>& args,
                          const ProcessOptions& options = {});

// True for an executable regular file.
bool isExecutableFile(const std::string& path);

// Where a program is: a name containing '/' is taken as is; a bare name is
// looked for in programDir, then in the folders of pathVariable
// (colon-separated, empty entries skipped). Only an executable regular file
// counts. Returns the path, or empty when not found.
std::string findProgram(const std::string& name, const std::string& programDir, const std::string& pathVariable);

} // namespace common
