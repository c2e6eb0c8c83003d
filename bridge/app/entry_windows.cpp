#include <windows.h>

#include "app/app.h"

// A GUI program: no console window. The command line is read where it matters (platformMain).
int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) { return bridgeMain(); }
