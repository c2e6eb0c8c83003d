#include "common/subprocess.h"

#include <windows.h>

#include "common/self.h"
#include "common/winstr.h"

namespace {
bool regularFile(const std::string& p) {
    const auto w = widen(p);
    if (!w) return false;
    const DWORD a = GetFileAttributesW(w->c_str());
    return a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY);
}

std::error_code lastError() { return {static_cast<int>(GetLastError()), std::system_category()}; }
}  // namespace

processResult runProcess(const processSpec& call) {
    processResult result;
    std::string path = call.program;
    if (path.find_first_of("\\/:") == std::string::npos) {
        auto found = findOnSearchPath(path, envValue("PATH"), envValue("PATHEXT"), true, regularFile);
        if (!found) {
            result.error = {ERROR_FILE_NOT_FOUND, std::system_category()};
            return result;
        }
        path = *found;
    }
    std::string line = call.rawTail ? quoteWindowsArg(call.program) + " " + *call.rawTail
                                    : windowsCommandLine(call.program, call.args);
    const auto wpath = widen(path), wline = widen(line), wdir = widen(call.workDir);
    if (!wpath || !wline || !wdir) {
        result.error = {ERROR_INVALID_PARAMETER, std::system_category()};
        return result;
    }
    std::wstring mutableLine = *wline;

    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE nulIn =
        CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING, 0, nullptr);
    HANDLE nulOut =
        CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING, 0, nullptr);
    // Only the two null handles are handed down, whatever else this process has open.
    HANDLE handles[2] = {nulIn, nulOut};
    SIZE_T attrSize = 0;
    InitializeProcThreadAttributeList(nullptr, 1, 0, &attrSize);
    std::string attrBuf(attrSize, '\0');
    auto* attrs = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attrBuf.data());
    const bool haveList = nulIn != INVALID_HANDLE_VALUE && nulOut != INVALID_HANDLE_VALUE &&
                          InitializeProcThreadAttributeList(attrs, 1, 0, &attrSize) &&
                          UpdateProcThreadAttribute(attrs, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles,
                                                    sizeof handles, nullptr, nullptr);

    STARTUPINFOEXW si{};
    si.StartupInfo.cb = sizeof si;
    DWORD flags = 0;
    if (haveList) {
        si.StartupInfo.dwFlags |= STARTF_USESTDHANDLES;
        si.StartupInfo.hStdInput = nulIn;
        si.StartupInfo.hStdOutput = nulOut;
        si.StartupInfo.hStdError = nulOut;
        si.lpAttributeList = attrs;
        flags |= EXTENDED_STARTUPINFO_PRESENT;
    }
    if (call.hiddenWindow) {
        si.StartupInfo.dwFlags |= STARTF_USESHOWWINDOW;
        si.StartupInfo.wShowWindow = SW_HIDE;
        flags |= CREATE_NO_WINDOW;
    }
    PROCESS_INFORMATION pi{};
    const BOOL started = CreateProcessW(wpath->c_str(), mutableLine.data(), nullptr, nullptr, haveList, flags, nullptr,
                                        call.workDir.empty() ? nullptr : wdir->c_str(), &si.StartupInfo, &pi);
    if (!started) result.error = lastError();
    if (haveList) DeleteProcThreadAttributeList(attrs);
    if (nulIn != INVALID_HANDLE_VALUE) CloseHandle(nulIn);
    if (nulOut != INVALID_HANDLE_VALUE) CloseHandle(nulOut);
    if (!started) return result;
    CloseHandle(pi.hThread);
    if (call.wait) {
        WaitForSingleObject(pi.hProcess, INFINITE);
        DWORD code = 0;
        GetExitCodeProcess(pi.hProcess, &code);
        result.exitCode = static_cast<int>(code);
    }
    CloseHandle(pi.hProcess);
    return result;
}
