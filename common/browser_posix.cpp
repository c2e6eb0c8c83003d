#include "common/browser.h"
#include "common/subprocess.h"

void openBrowser(const std::string& url) {
#if defined(__APPLE__)
    runProcess({.program = "open", .args = {url}});
#else
    runProcess({.program = "xdg-open", .args = {url}});
#endif
}
