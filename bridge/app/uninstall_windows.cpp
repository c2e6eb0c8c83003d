// The uninstall: a start with "--desinstaller" (what the uninstall entry runs) removes this user's
// installation and ends. It asks nothing and shows nothing (the registry is changed in-process, the
// running bridge is asked to close through the system's process list, and cmd runs without a
// window); every failure is passed over but one: a running bridge that could not be stopped, which
// keeps its folder, is said in one box.
#include <windows.h>

#include <cstdlib>
#include <cwchar>
#include <string>

#include "app/uninstall.h"
#include "common/files.h"
#include "common/install_layout.h"
#include "common/registry.h"
#include "common/subprocess.h"
#include "common/self.h"
#include "common/stopping.h"
#include "common/winpath.h"
#include "common/winstr.h"

namespace {
bool uninstallRequested() {
    // The C runtime's split of the command line; only the first argument counts, and it must be
    // the whole word in this case.
    return __argc >= 2 && __wargv && __wargv[1] && std::wcscmp(__wargv[1], L"--desinstaller") == 0;
}

// Explorer or a virus scanner may hold a shortcut for a moment: removeFile tries again meanwhile.
void deleteFileQuietly(const std::string& path) { removeFile(path); }

constexpr unsigned boxWarning = MB_OK | MB_ICONWARNING;

void tellUnstopped(const std::vector<unstoppedProcess>& left) {
    const auto text = widen(unstoppedText(left) + "Son dossier ne pourra pas être supprimé tant qu'il fonctionne.");
    const auto caption = widen(productName);
    if (text && caption) MessageBoxW(nullptr, text->c_str(), caption->c_str(), boxWarning);
}
}  // namespace

bool platformMain() {
    if (!uninstallRequested()) return false;

    const std::string localAppData = envValue("LOCALAPPDATA");
    const std::optional<std::string> exe = ownExePath();

    deleteFileQuietly(startMenuLink(envValue("APPDATA")));
    deleteFileQuietly(desktopLink(envValue("USERPROFILE")));

    regDeleteTree(uninstallKey);
    // The start with the Windows session goes with the installation it names.
    regDeleteValue(runKey, runValueName);
    // Every other bridge that runs this executable, asked to close and ended if it does not.
    if (exe) {
        const auto left = stopProcessesOf(*exe, ownProcessId(), bridgeStopPatience);
        if (!left.empty()) tellUnstopped(left);
    }

    // The folder goes only when this executable runs from the install folder itself; a copy
    // started elsewhere leaves its folder alone. cmd waits until this process has ended.
    if (exe) {
        const std::string folder = windowsDirName(*exe);
        if (folderRemovable(folder, localAppData)) {
            processSpec remove;
            remove.program = "cmd";
            remove.rawTail = "/C " + removeFolderCommand(folder);
            remove.hiddenWindow = true;
            runProcess(remove);
        }
    }
    return true;
}
