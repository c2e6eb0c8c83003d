// JSON text as the bridge writes it: strings safe to embed in a page.
#pragma once

#include <string>
#include <string_view>

// Appends s as a JSON string (quotes included). "<", ">", "&", U+2028 and U+2029 become \u escapes,
// so that the text stays inert inside HTML and script; bytes that are not valid UTF-8 become U+FFFD.
void appendJsonString(std::string& out, std::string_view s);
