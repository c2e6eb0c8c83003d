// Starting other programs, the same way from both programs.
//
// A program named without a folder is looked up on the search path only (on Windows the folders of
// PATH with the extensions of PATHEXT; never the current directory). The child gets the null device
// as standard input, output and error and inherits the environment. Arguments arrive one by one:
// on Windows they are quoted in the standard command-line convention, unless rawTail is given.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

struct processSpec {
    std::string program;            // a bare name (searched) or a full path (used as it is)
    std::vector<std::string> args;  // each arrives unchanged
    // Windows only: the rest of the command line after the program, passed as it stands instead of
    // args. For cmd /C, which parses its own command line and knows no backslash escapes.
    std::optional<std::string> rawTail;
    bool wait = false;          // wait for the end and report the exit status
    bool hiddenWindow = false;  // Windows: SW_HIDE and CREATE_NO_WINDOW
    std::string workDir;        // empty: inherit the current directory
};

struct processResult {
    std::error_code error;  // could not be found or started
    int exitCode = 0;       // when waited for
    bool ok() const { return !error && exitCode == 0; }
};

processResult runProcess(const processSpec& call);

// The standard Windows quoting of one argument (the rules CommandLineToArgvW and the C runtime undo):
// no quotes unless needed; inside quotes, backslashes are doubled only before a quote or the end.
std::string quoteWindowsArg(std::string_view arg);

// The command line: the quoted program, then each quoted argument after a blank, or the raw tail.
std::string windowsCommandLine(std::string_view program, const std::vector<std::string>& args);

// Search-path look-up of a bare program name. `exists` tells whether a candidate file is there;
// PATH lists folders separated by `listSep`; on Windows (withExtensions) each PATHEXT extension is
// tried after the name as given when that already carries one of them. Relative folders (and so the
// current directory) are never searched.
std::optional<std::string> findOnSearchPath(std::string_view name, std::string_view pathVar,
                                            std::string_view pathExtVar, bool windowsRules,
                                            bool (*exists)(const std::string&));
