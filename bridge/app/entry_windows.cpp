#include <windows.h>

#include <cstdlib>

#include "app/app.h"
#include "common/install_layout.h"
#include "common/winstr.h"

// A GUI program: no console window. Only the first argument counts (the C runtime's split of the
// command line): "--desinstaller" is read by platformMain, "--ouverture-session" here.
int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    return bridgeMain(__argc >= 2 && __wargv && __wargv[1] && narrow(__wargv[1]) == sessionArg);
}
