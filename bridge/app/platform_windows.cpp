#include "app/app.h"

// The uninstall ("--desinstaller") is not built yet: every start is a normal one.
bool platformMain() { return false; }
