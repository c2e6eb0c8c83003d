// Reads the message box on screen for a test: waits (up to the time-out in ms, 10000 by default)
// for a visible top-level window of the system's dialog class, other than the window handles given
// after the time-out (boxes already read), and appends one JSON line to the file named by the first
// argument: its window handle, its caption, whether it has an owner, its texts and its buttons with
// the default one marked. The test answers the box itself, through the X server.
#include <windows.h>
#include <shellapi.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "jsonline.h"

namespace {
std::wstring textOf(HWND w) {
    DWORD_PTR len = 0;
    if (!SendMessageTimeoutW(w, WM_GETTEXTLENGTH, 0, 0, SMTO_ABORTIFHUNG, 2000, &len)) return {};
    std::wstring t(len + 1, L'\0');
    DWORD_PTR got = 0;
    if (!SendMessageTimeoutW(w, WM_GETTEXT, t.size(), reinterpret_cast<LPARAM>(t.data()), SMTO_ABORTIFHUNG, 2000, &got))
        return {};
    t.resize(got);
    return t;
}

std::wstring classOf(HWND w) {
    wchar_t name[64] = {};
    GetClassNameW(w, name, 64);
    return name;
}

struct found {
    std::vector<std::wstring> texts;
    std::string buttons;
};

BOOL CALLBACK child(HWND w, LPARAM p) {
    auto& f = *reinterpret_cast<found*>(p);
    const std::wstring cls = classOf(w);
    const std::wstring text = textOf(w);
    if (_wcsicmp(cls.c_str(), L"Static") == 0 && !text.empty()) f.texts.push_back(text);
    if (_wcsicmp(cls.c_str(), L"Button") == 0 && IsWindowVisible(w)) {
        const LONG style = GetWindowLongW(w, GWL_STYLE);
        if (!f.buttons.empty()) f.buttons += ",";
        f.buttons += "{\"text\":" + jsonString(text) +
                     ",\"default\":" + ((style & BS_TYPEMASK) == BS_DEFPUSHBUTTON ? "true" : "false") + "}";
    }
    return TRUE;
}
// The first visible top-level dialog. FindWindow alone is not enough: it returns the first dialog
// of the class, which may be a hidden one (a box being taken down, another process's own), and
// then the box on screen is never looked at.
struct search {
    std::vector<unsigned long long> skip;
    HWND box = nullptr;
};

BOOL CALLBACK topLevel(HWND w, LPARAM p) {
    auto& s = *reinterpret_cast<search*>(p);
    if (!IsWindowVisible(w) || classOf(w) != L"#32770") return TRUE;
    for (const auto h : s.skip)
        if (h == reinterpret_cast<std::uintptr_t>(w)) return TRUE;
    s.box = w;
    return FALSE;
}

HWND visibleDialog(const std::vector<unsigned long long>& skip) {
    search s{skip};
    EnumWindows(topLevel, reinterpret_cast<LPARAM>(&s));
    return s.box;
}
}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    int argc = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    if (!argv || argc < 2) return 2;
    const std::wstring out = argv[1];
    const DWORD timeout = argc >= 3 ? static_cast<DWORD>(std::wcstoul(argv[2], nullptr, 10)) : 10000;
    std::vector<unsigned long long> skip;
    for (int i = 3; i < argc; ++i) skip.push_back(std::wcstoull(argv[i], nullptr, 10));
    LocalFree(argv);

    const DWORD start = GetTickCount();
    HWND box = nullptr;
    while (!(box = visibleDialog(skip))) {
        if (GetTickCount() - start > timeout) return 1;
        Sleep(50);
    }
    found f;
    EnumChildWindows(box, child, reinterpret_cast<LPARAM>(&f));
    std::string json = "{\"hwnd\":" + std::to_string(reinterpret_cast<std::uintptr_t>(box)) +
                       ",\"caption\":" + jsonString(textOf(box)) +
                       ",\"owner\":" + (GetWindow(box, GW_OWNER) ? "true" : "false") + ",\"texts\":[";
    for (std::size_t i = 0; i < f.texts.size(); ++i) json += (i ? "," : "") + jsonString(f.texts[i]);
    json += "],\"buttons\":[" + f.buttons + "]}";
    appendLine(out, json);
    return 0;
}
