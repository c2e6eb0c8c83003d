// The settings file pont.json: where it lives, how it is read and how it is written.
#pragma once

#include <cstddef>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "common/files.h"
#include "state/state.h"

// <per-user configuration folder>/TavrinsLight/pont.json, derived anew on every call. On Windows
// the folder is %APPDATA%; elsewhere $XDG_CONFIG_HOME, else $HOME/.config; "." when unset or empty.
std::string cfgPath();

// The most of the settings file that is read: a saved file is a few hundred bytes. A longer file
// (damaged, or written by someone else) loads as an unreadable one does: the defaults, the file left
// as it is until the next save.
inline constexpr std::size_t settingsFileLimit = 64 * 1024;

// What start-up takes from the settings file: the settings, and the stored server when it is not
// used (the default then in force in its place), with the form in which the one in force is
// requested when that differs from its text (serverVerdict::inUse).
struct loadedSettings {
    Config cfg;
    setAsideServer setAside;
    std::string serverInUse;
};

// The defaults, overlaid with what the file holds; never fails.
loadedSettings loadSettings();
Config loadCfg();  // loadSettings().cfg

// "htp" or "ltp", as the settings file, the settings request and the settings document write them;
// read without regard to case (checkMerge).
std::string_view mergeRuleName(mergeRule rule);
std::optional<mergeRule> mergeRuleNamed(std::string_view name);

// Writes the settings to cfgPath(), creating its folder (0700). The file (0600) is replaced in one
// step, never written in place.
std::optional<fileError> saveCfg(const Config& cfg);

// Settings writes happen one at a time, in the order of the changes they save: a writer takes its
// turn before it changes the settings in state and keeps it until saveCfg has returned.
std::unique_lock<std::mutex> settingsTurn();

// The pure halves of the two, for tests. decodeCfg lays what the bytes hold over `into`;
// settingsFromFile is loadSettings over the bytes read (nullopt: no file).
void decodeCfg(std::string_view bytes, Config& into);
loadedSettings settingsFromFile(const std::optional<std::string>& bytes);
std::string encodeCfg(const Config& cfg);
