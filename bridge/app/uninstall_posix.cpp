#include "app/uninstall.h"

// The uninstall belongs to the Windows installation; elsewhere every start is a normal one.
bool platformMain() { return false; }
