// Stands in for a Windows command (powershell.exe, taskkill.exe) in a test prefix: appends what it
// was started with to %RECORDER_LOG% as one JSON line (its own path, its parent's process id, the
// whole command line and its split) and exits with %RECORDER_RC% (0 when unset).
//
// Copied over taskkill.exe it also does what Windows' taskkill does with /F /IM name and
// /FI "PID ne n", which Wine's taskkill does not know: it ends every process of that image name
// but the excluded one (the killed ids go into the line too). This is a mock of a Windows command
// where Wine has none; the product still runs the command it runs on Windows.
//
// With %RECORDER_HOLD% naming a file, that taskkill then keeps the file open for %RECORDER_HOLD_MS%
// more (as a loaded image holds it: others may read it, not write, replace or delete it), from a
// process of its own that outlives it, as Windows may still hold the image of a process that
// taskkill has just ended. That process adds {"letGo": path} to the log just before it lets go.
#include <windows.h>
#include <shellapi.h>
#include <tlhelp32.h>

#include <cstdint>
#include <cstdlib>
#include <cwchar>
#include <cwctype>
#include <string>
#include <vector>

#include "jsonline.h"

namespace {
bool sameText(std::wstring_view a, std::wstring_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::towlower(a[i]) != std::towlower(b[i])) return false;
    return true;
}

std::wstring fileName(const std::wstring& path) {
    const auto cut = path.find_last_of(L"\\/");
    return cut == std::wstring::npos ? path : path.substr(cut + 1);
}

std::vector<DWORD> emulateTaskkill(const std::vector<std::wstring>& argv) {
    std::wstring image;
    long long except = -1;
    for (std::size_t i = 1; i + 1 < argv.size(); ++i) {
        if (sameText(argv[i], L"/IM")) image = argv[i + 1];
        if (sameText(argv[i], L"/FI")) {
            const std::wstring filter = argv[i + 1];
            if (filter.size() > 7 && sameText(filter.substr(0, 7), L"PID ne "))
                except = std::wcstoll(filter.c_str() + 7, nullptr, 10);
        }
    }
    std::vector<DWORD> killed;
    if (image.empty()) return killed;
    HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snap == INVALID_HANDLE_VALUE) return killed;
    PROCESSENTRY32W e{};
    e.dwSize = sizeof e;
    for (BOOL more = Process32FirstW(snap, &e); more; more = Process32NextW(snap, &e)) {
        if (!sameText(e.szExeFile, image) || e.th32ProcessID == GetCurrentProcessId() ||
            static_cast<long long>(e.th32ProcessID) == except)
            continue;
        if (HANDLE p = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, e.th32ProcessID)) {
            if (TerminateProcess(p, 1)) {
                WaitForSingleObject(p, 5000);
                killed.push_back(e.th32ProcessID);
            }
            CloseHandle(p);
        }
    }
    CloseHandle(snap);
    return killed;
}

// Opens the file for a child copy of this program that inherits the handle, closes it after the
// given time and logs that. Returns once the file is held.
void holdAfterExit(const std::wstring& self, const std::wstring& file, const std::wstring& ms) {
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE h = CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ, &inherit, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                           nullptr);
    if (h == INVALID_HANDLE_VALUE) return;
    // Not the file's name: the test looks for bridges by the command lines that name the executable.
    std::wstring line = L"\"" + self + L"\" --hold " + std::to_wstring(reinterpret_cast<std::uintptr_t>(h)) + L" " + ms;
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    if (CreateProcessW(self.c_str(), line.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr, nullptr, &si,
                       &pi)) {
        CloseHandle(pi.hThread);
        CloseHandle(pi.hProcess);
    }
    CloseHandle(h);  // the child's copy holds it now
}

// The child's part: argv is self, "--hold", handle, ms; the file is %RECORDER_HOLD%.
int holdThenLetGo(const std::vector<std::wstring>& argv) {
    HANDLE h = reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(std::wcstoull(argv[2].c_str(), nullptr, 10)));
    Sleep(static_cast<DWORD>(std::wcstoul(argv[3].c_str(), nullptr, 10)));
    // Logged before the file is let go: a step that needs it free can only be logged after this line.
    const std::wstring log = envWide(L"RECORDER_LOG");
    if (!log.empty()) appendLine(log, "{\"letGo\":" + jsonString(envWide(L"RECORDER_HOLD")) + "}");
    CloseHandle(h);
    return 0;
}

DWORD parentId() {
    DWORD parent = 0;
    HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snap == INVALID_HANDLE_VALUE) return 0;
    PROCESSENTRY32W e{};
    e.dwSize = sizeof e;
    for (BOOL more = Process32FirstW(snap, &e); more; more = Process32NextW(snap, &e))
        if (e.th32ProcessID == GetCurrentProcessId()) parent = e.th32ParentProcessID;
    CloseHandle(snap);
    return parent;
}
}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    wchar_t self[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    const wchar_t* line = GetCommandLineW();
    int argc = 0;
    wchar_t** split = CommandLineToArgvW(line, &argc);
    std::vector<std::wstring> argv(split, split + (split ? argc : 0));
    if (split) LocalFree(split);

    if (argv.size() == 4 && argv[1] == L"--hold") return holdThenLetGo(argv);

    std::vector<DWORD> killed;
    const bool taskkill = sameText(fileName(self), L"taskkill.exe");
    if (taskkill) killed = emulateTaskkill(argv);
    const std::wstring held = envWide(L"RECORDER_HOLD");
    if (taskkill && !held.empty()) holdAfterExit(self, held, envWide(L"RECORDER_HOLD_MS"));

    const std::wstring log = envWide(L"RECORDER_LOG");
    if (!log.empty()) {
        std::string json = "{\"exe\":" + jsonString(self) + ",\"pid\":" + std::to_string(GetCurrentProcessId()) +
                           ",\"ppid\":" + std::to_string(parentId()) + ",\"cmdline\":" + jsonString(line) +
                           ",\"argv\":[";
        for (std::size_t i = 0; i < argv.size(); ++i) json += (i ? "," : "") + jsonString(argv[i]);
        json += "]";
        if (taskkill) {
            json += ",\"killed\":[";
            for (std::size_t i = 0; i < killed.size(); ++i) json += (i ? "," : "") + std::to_string(killed[i]);
            json += "]";
        }
        appendLine(log, json + "}");
    }
    const std::wstring rc = envWide(L"RECORDER_RC");
    return rc.empty() ? 0 : static_cast<int>(std::wcstol(rc.c_str(), nullptr, 10));
}
