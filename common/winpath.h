// Windows paths as both programs form them: the join and the normal form, pure text functions, so
// that the install layout can be worked out and checked anywhere.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

// The normal form of a Windows path: "/" becomes "\", repeated separators, "." parts, ".." parts
// with their parent and a trailing separator go; ".." is kept where nothing precedes it in a
// relative path and dropped at a root. The volume ("C:" or "\\host\share") stays as written.
// An empty result is "." (relative to the current folder).
std::string cleanWindowsPath(std::string_view path);

// Joins the non-empty parts with "\" and cleans the result; "" when every part is empty, so an
// unset variable leaves its part out. No separator is added after a bare drive ("C:" + "x" is
// "C:x", relative to that drive's current folder), and a part never turns the joined path into a
// UNC path by its leading separators.
std::string joinWindowsPath(std::initializer_list<std::string_view> parts);

// The folder part of a path, cleaned ("C:\a" for "C:\a\b.exe", "C:\" for "C:\b.exe").
std::string windowsDirName(std::string_view path);

// The same path after cleaning, with ASCII letters compared without regard to case. Other
// characters must match exactly, so two spellings that differ only in the case of a non-ASCII
// letter count as different paths (the cautious answer wherever this decides on a removal).
bool sameWindowsPath(std::string_view a, std::string_view b);
