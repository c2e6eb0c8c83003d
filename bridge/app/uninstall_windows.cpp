// The uninstall: a start with "--desinstaller" (what the uninstall entry runs) removes this user's
// installation and ends. It asks nothing and shows nothing (the registry is changed in-process, and
// taskkill and cmd run without a window); every failure is passed over.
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

void runHiddenWaited(const char* program, std::vector<std::string> args) {
    processSpec call;
    call.program = program;
    call.args = std::move(args);
    call.wait = true;
    call.hiddenWindow = true;
    runProcess(call);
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
    runHiddenWaited("taskkill", stopOtherBridgesArgs(ownProcessId()));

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
