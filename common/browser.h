// The user's default browser.
#pragma once

#include <string>

// Opens the URL in the user's default browser without waiting; failures are ignored.
void openBrowser(const std::string& url);
