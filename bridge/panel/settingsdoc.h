// The document that "/api/settings" answers: the settings that the state document does not carry,
// as the panel's form shows them. A pure function over a copy taken in one hold of the state lock.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/netif.h"
#include "state/state.h"

struct settingsSnapshot {
    mergeRule merge = mergeRule::htp;
    setAsideServer refusedServer;          // state.refusedServer
    std::optional<bool> startWithWindows;  // nullopt where it does not apply
    networkChoice network;                 // the choice in force
    listenScope scope;                     // what it resolved to
    std::vector<ifaceAddress> ifaces;      // the interface listing the choices are made from
    std::string serverInUse;               // state.serverInUse
    silenceRule silence;
};

// The compact document and a line feed, members in byte order of their names:
//   merge          "htp" or "ltp": how the sources at the top priority of the configured universe
//                  share the channels
//   network        null for every network, else the chosen one: address, name, present (false
//                  while the computer has no such network up, when nothing is taken)
//   networks       the choices: each IPv4 address of an interface that is up and not loopback,
//                  with the interface's name, in the system's order (offeredNetwork)
//   refusedServer  only while there is one: the server that the settings file named and that its
//                  verdict does not use (the default is in force in its place until the next save),
//                  {"reason":"<why, in French>","server":"<the stored text>"}
//   serverInUse    only when the server in force is requested in another form than its text (a
//                  host written beyond ASCII, in its IDNA form): that form
//   silence        "hold", "black" or "fade": what the show is sent once the desk falls silent
//   silenceSeconds 1..60: after how long it goes to black, or how long the fade takes
//   startWithWindows  true or false: the bridge starts with the user's Windows session; absent
//                  where that does not apply (elsewhere than on Windows, a copy other than the
//                  installed one)
std::string settingsDocument(const settingsSnapshot& s);

// The document's version as the sources document carries it: a hash of its bytes in hexadecimal,
// which changes with any of them (within one run of the bridge).
std::string settingsVersion(std::string_view document);
