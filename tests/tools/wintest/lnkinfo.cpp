// Reads a shortcut file through the Shell's own link object (IShellLinkW loaded through
// IPersistFile) and appends one JSON line to the file named by the first argument: what the
// shortcut named by the second argument starts (its target, arguments, working folder), its icon
// and its description. Exits 1 when the shortcut cannot be loaded.
#include <windows.h>
#include <objbase.h>
#include <objidl.h>
#include <shellapi.h>
#include <shlobj.h>

#include <string>

#include "jsonline.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    int argc = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    if (!argv || argc < 3) return 2;
    const std::wstring out = argv[1], link = argv[2];
    LocalFree(argv);
    if (FAILED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) return 3;
    IShellLinkW* shell = nullptr;
    IPersistFile* file = nullptr;
    int rc = 1;
    if (SUCCEEDED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                   reinterpret_cast<void**>(&shell))) &&
        SUCCEEDED(shell->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file))) &&
        SUCCEEDED(file->Load(link.c_str(), STGM_READ))) {
        wchar_t target[MAX_PATH] = {}, args[1024] = {}, dir[MAX_PATH] = {}, icon[MAX_PATH] = {}, description[1024] = {};
        int iconIndex = -1;
        // The path as stored, not searched for or resolved.
        shell->GetPath(target, MAX_PATH, nullptr, SLGP_RAWPATH);
        shell->GetArguments(args, 1024);
        shell->GetWorkingDirectory(dir, MAX_PATH);
        shell->GetIconLocation(icon, MAX_PATH, &iconIndex);
        shell->GetDescription(description, 1024);
        appendLine(out, "{\"target\":" + jsonString(target) + ",\"arguments\":" + jsonString(args) +
                            ",\"workDir\":" + jsonString(dir) + ",\"icon\":" + jsonString(icon) + ",\"iconIndex\":" +
                            std::to_string(iconIndex) + ",\"description\":" + jsonString(description) + "}");
        rc = 0;
    }
    if (file) file->Release();
    if (shell) shell->Release();
    CoUninitialize();
    return rc;
}
