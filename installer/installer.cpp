// The installer: one pass that puts the bridge into the current user's local programs folder,
// with its shortcuts and uninstall entry, and starts it. No administrator rights, no arguments.
// Nothing it does shows a window but its own boxes: a running bridge is asked to close through the
// system's process list and its windows, and the shortcuts and the registry values are written
// in-process.
#include <windows.h>

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "common/files.h"
#include "common/install_layout.h"
#include "common/registry.h"
#include "common/self.h"
#include "common/stopping.h"
#include "common/subprocess.h"
#include "common/winpath.h"
#include "common/winstr.h"
#include "installer/replace.h"
#include "installer/report.h"
#include "installer/shortcut.h"

// The bridge executable, built and embedded byte for byte by the build.
extern "C" const unsigned char bridgePayload[];
extern "C" const unsigned long long bridgePayload_size;

namespace {
constexpr unsigned boxYesNoQuestion = 36;  // MB_YESNO | MB_ICONQUESTION, Yes the default
constexpr unsigned boxWarning = 48;        // MB_OK | MB_ICONWARNING
constexpr unsigned boxInformation = 64;    // MB_OK | MB_ICONINFORMATION
constexpr int answeredYes = 6;             // IDYES
// How long the new executable waits for the old one's image to be let go after it has ended.
constexpr std::chrono::seconds replacePatience{5};

constexpr std::string_view confirmText =
    "Installer Tavrin's Dizur · Veve VID sur cet ordinateur ?\n\n"
    "Le pont relie votre console lumière (Art-Net, sACN) aux téléphones du public.";
constexpr std::string_view failurePrefix = "L'installation a échoué : ";
using messageBoxFn = int(WINAPI*)(HWND, LPCWSTR, LPCWSTR, UINT);

// user32 is loaded only when a box is shown, and only from the system folder: the installer is
// typically run from a downloads folder, where a planted DLL must never be picked up.
messageBoxFn messageBox() {
    static const messageBoxFn fn = [] {
        HMODULE user32 = LoadLibraryExW(L"user32.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
        if (!user32) return messageBoxFn{};
        // Through void(*)(): GetProcAddress's type says nothing about the real signature.
        return reinterpret_cast<messageBoxFn>(reinterpret_cast<void (*)()>(GetProcAddress(user32, "MessageBoxW")));
    }();
    return fn;
}

// A modal system box without owner; the code of the button pressed, 0 when none could be shown.
int box(std::string_view text, unsigned flags) {
    const messageBoxFn show = messageBox();
    if (!show) return 0;
    const auto caption = widen(productName);
    // A text with a NUL in it cannot be passed whole: the box then shows none.
    const auto wtext = text.find('\0') == std::string_view::npos ? widen(text) : std::nullopt;
    return show(nullptr, wtext ? wtext->c_str() : nullptr, caption ? caption->c_str() : nullptr, flags);
}

void install() {
    if (box(confirmText, boxYesNoQuestion) != answeredYes) return;

    const installLayout layout = formLayout(envValue("LOCALAPPDATA"), envValue("APPDATA"), envValue("USERPROFILE"));

    // A running bridge holds its executable open; it is stopped before the file is replaced. One
    // that could not be is named in the last box, whichever it is.
    installOutcome outcome;
    outcome.unstopped = stopProcessesOf(layout.exe, ownProcessId(), bridgeStopPatience);
    const std::string unstopped = unstoppedText(outcome.unstopped);

    if (auto err = makeDirs(layout.folder, 0755)) {
        box(std::string(failurePrefix) + err->text() + (unstopped.empty() ? "" : "\n\n" + unstopped), boxWarning);
        return;
    }
    const std::string_view payload(reinterpret_cast<const char*>(bridgePayload), bridgePayload_size);
    // Never written in place: a write that fails half-way (a full disk, a scanner) would leave a
    // broken program behind the shortcuts and the uninstall entry.
    if (auto err = replaceExecutable(layout.exe, payload, replacePatience)) {
        box(std::string(failurePrefix) + err->text() + (unstopped.empty() ? "" : "\n\n" + unstopped), boxWarning);
        return;
    }

    for (const auto& link : layoutShortcuts(layout)) {
        std::error_code err;
        if (link.makeFolder)
            if (const auto folderErr = makeDirs(windowsDirName(link.link), 0755)) err = folderErr->code;
        if (!err) err = makeShortcut(link);
        if (err) outcome.missedShortcuts.push_back({link.where, link.link, systemMessage(err)});
    }
    // Every value is written even when one fails; the box names the first failure.
    for (const auto& v : uninstallValues(layout)) {
        const auto err =
            v.isNumber ? regSetNumber(uninstallKey, v.name, v.number) : regSetText(uninstallKey, v.name, v.text);
        if (err && !outcome.entryFailure) outcome.entryFailure = systemMessage(err);
    }

    box(doneText(layout, outcome), boxInformation);

    processSpec start;
    start.program = layout.exe;
    start.workDir = layout.folder;
    runProcess(start);
}
}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    install();
    return 0;
}
