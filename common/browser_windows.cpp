#include "common/browser.h"
#include "common/subprocess.h"

void openBrowser(const std::string& url) {
    runProcess({.program = "rundll32", .args = {"url.dll,FileProtocolHandler", url}});
}
