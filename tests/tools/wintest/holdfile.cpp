// Holds a file open the way a virus scanner or the indexer may for a moment: opened for reading,
// shared for reading only, so that nobody may write, replace or delete it meanwhile.
//   holdfile <file> <milliseconds> <ready file>
// Creates <ready file> once the file is held, holds it for <milliseconds>, then lets go and exits 0.
// Exit codes: 120 bad arguments, 121 the file could not be opened, 122 the ready file not written.
#include <windows.h>
// after windows.h, which it needs
#include <shellapi.h>

#include <cwchar>

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    int argc = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    if (!argv || argc < 4) return 120;
    const DWORD ms = static_cast<DWORD>(std::wcstoul(argv[2], nullptr, 10));
    HANDLE held =
        CreateFileW(argv[1], GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (held == INVALID_HANDLE_VALUE) return 121;
    HANDLE ready = CreateFileW(argv[3], GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (ready == INVALID_HANDLE_VALUE) return 122;
    CloseHandle(ready);
    Sleep(ms);
    CloseHandle(held);
    LocalFree(argv);
    return 0;
}
