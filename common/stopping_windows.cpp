#include "common/stopping.h"

#include <windows.h>
// after windows.h, which it needs
#include <tlhelp32.h>

#include <algorithm>
#include <future>
#include <memory>
#include <thread>

#include "common/files.h"
#include "common/self.h"
#include "common/winpath.h"
#include "common/winstr.h"

namespace {
constexpr wchar_t stopWindowClass[] = L"TavrinsLightPontStop";

std::string lastErrorText() { return systemMessage({static_cast<int>(GetLastError()), std::system_category()}); }

struct running {
    DWORD pid;
    HANDLE handle;
};

std::wstring fileNameOf(const std::wstring& path) {
    const auto cut = path.find_last_of(L"\\/");
    return cut == std::wstring::npos ? path : path.substr(cut + 1);
}

std::optional<std::string> imagePath(HANDLE process) {
    std::wstring buf(32768, L'\0');
    DWORD n = static_cast<DWORD>(buf.size());
    if (!QueryFullProcessImageNameW(process, 0, buf.data(), &n)) return std::nullopt;
    buf.resize(n);
    return narrow(buf);
}

// The processes of the program, opened so that they can be waited for and ended. One that may be
// seen but not ended (another user's, or a protected one) is reported at once.
std::vector<running> findProcesses(const std::string& exe, DWORD except, std::vector<unstoppedProcess>& left) {
    std::vector<running> found;
    const auto wexe = widen(exe);
    if (!wexe) return found;
    const std::wstring name = fileNameOf(*wexe);
    HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snap == INVALID_HANDLE_VALUE) return found;
    PROCESSENTRY32W e{};
    e.dwSize = sizeof e;
    for (BOOL more = Process32FirstW(snap, &e); more; more = Process32NextW(snap, &e)) {
        if (e.th32ProcessID == except || e.th32ProcessID == GetCurrentProcessId()) continue;
        // The snapshot's name is the image's file name: only those worth opening.
        if (CompareStringOrdinal(e.szExeFile, -1, name.c_str(), -1, TRUE) != CSTR_EQUAL) continue;
        HANDLE h =
            OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION | SYNCHRONIZE | PROCESS_TERMINATE, FALSE, e.th32ProcessID);
        if (!h) {
            const std::string why = lastErrorText();
            // Its path is still readable with fewer rights: report it only when it is this program.
            HANDLE look = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, e.th32ProcessID);
            if (!look) continue;
            const auto path = imagePath(look);
            CloseHandle(look);
            if (path && sameWindowsPath(*path, exe)) left.push_back({e.th32ProcessID, why});
            continue;
        }
        const auto path = imagePath(h);
        if (path && sameWindowsPath(*path, exe)) found.push_back({e.th32ProcessID, h});
        else CloseHandle(h);
    }
    CloseHandle(snap);
    return found;
}

struct closeRequest {
    const std::vector<running>* targets;
};

BOOL CALLBACK askToClose(HWND window, LPARAM param) {
    const auto* request = reinterpret_cast<const closeRequest*>(param);
    DWORD pid = 0;
    GetWindowThreadProcessId(window, &pid);
    for (const auto& r : *request->targets)
        if (r.pid == pid) PostMessageW(window, WM_CLOSE, 0, 0);
    return TRUE;
}

DWORD millis(std::chrono::milliseconds d) { return static_cast<DWORD>(d.count() < 0 ? 0 : d.count()); }

LRESULT CALLBACK stopWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_CLOSE: endProcess(0);
    case WM_QUERYENDSESSION: return TRUE;
    case WM_ENDSESSION:
        if (wParam) endProcess(0);
        return 0;
    default: return DefWindowProcW(window, message, wParam, lParam);
    }
}
}  // namespace

std::vector<unstoppedProcess> stopProcessesOf(const std::string& exe, unsigned long except,
                                              std::chrono::milliseconds patience) {
    std::vector<unstoppedProcess> left;
    std::vector<running> found = findProcesses(exe, static_cast<DWORD>(except), left);
    if (found.empty()) return left;

    // Asked again every half second while it runs: a bridge that had only just started may not have
    // made its window yet the first time.
    const closeRequest request{&found};
    const auto giveUp = std::chrono::steady_clock::now() + patience;
    std::vector<HANDLE> handles;
    for (const auto& r : found) handles.push_back(r.handle);
    for (;;) {
        EnumWindows(askToClose, reinterpret_cast<LPARAM>(&request));
        const auto rest =
            std::chrono::duration_cast<std::chrono::milliseconds>(giveUp - std::chrono::steady_clock::now());
        if (rest.count() <= 0) break;
        const DWORD slice = millis(std::min(rest, std::chrono::milliseconds(500)));
        const auto count = static_cast<DWORD>(std::min<std::size_t>(handles.size(), MAXIMUM_WAIT_OBJECTS));
        if (WaitForMultipleObjects(count, handles.data(), TRUE, slice) != WAIT_TIMEOUT) break;
    }
    for (const auto& r : found) {
        if (WaitForSingleObject(r.handle, 0) == WAIT_OBJECT_0) continue;
        // It did not close when asked (no window, or busy beyond the patience): ended by force.
        if (!TerminateProcess(r.handle, 1) && WaitForSingleObject(r.handle, 0) != WAIT_OBJECT_0) {
            left.push_back({r.pid, lastErrorText()});
            continue;
        }
        if (WaitForSingleObject(r.handle, millis(patience)) != WAIT_OBJECT_0)
            left.push_back({r.pid, systemMessage({WAIT_TIMEOUT, std::system_category()})});
    }
    for (const auto& r : found) CloseHandle(r.handle);
    return left;
}

void honourStopRequests() {
    // Returns once the window exists (or could not be made): from then on a stop finds it.
    auto made = std::make_shared<std::promise<void>>();
    std::future<void> ready = made->get_future();
    std::thread([made] {
        WNDCLASSW cls{};
        cls.lpfnWndProc = stopWindowProc;
        cls.hInstance = GetModuleHandleW(nullptr);
        cls.lpszClassName = stopWindowClass;
        if (!RegisterClassW(&cls)) {
            made->set_value();
            return;
        }
        // A top-level window that is never shown: message-only windows are not among the ones the
        // system asks to close. Without a desktop (a service session) there is none, and a stop
        // falls back to ending the process.
        HWND window = CreateWindowExW(0, stopWindowClass, L"", WS_OVERLAPPED, 0, 0, 0, 0, nullptr, nullptr,
                                      cls.hInstance, nullptr);
        made->set_value();
        if (!window) return;
        MSG msg;
        while (GetMessageW(&msg, nullptr, 0, 0) > 0) DispatchMessageW(&msg);
    }).detach();
    ready.wait_for(std::chrono::seconds(5));
}
