// Runs a command line exactly as the system's list of installed programs runs an uninstall entry:
// the UTF-8 text of the file named by the first argument goes to CreateProcessW unchanged, as the
// whole command line with no program name given apart. Waits for that process and exits with its
// exit code. (From Linux, `wine` would re-quote the line before any Windows program saw it.)
#include <windows.h>
#include <shellapi.h>

#include <string>

#include "common/files.h"
#include "common/winstr.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    int argc = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    if (!argv || argc < 2) return 120;
    const auto text = readFile(narrow(argv[1]));
    LocalFree(argv);
    if (!text) return 121;
    auto line = widen(*text);
    if (!line) return 122;
    while (!line->empty() && (line->back() == L'\n' || line->back() == L'\r')) line->pop_back();
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    if (!CreateProcessW(nullptr, line->data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) return 123;
    CloseHandle(pi.hThread);
    WaitForSingleObject(pi.hProcess, INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(pi.hProcess, &code);
    CloseHandle(pi.hProcess);
    return static_cast<int>(code);
}
