// The uninstall that the bridge carries out on itself, on the platform that installs it.
#pragma once

// The platform's first word: true when this start was an uninstall that has now run completely.
bool platformMain();
