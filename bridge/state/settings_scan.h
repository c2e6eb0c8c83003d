// The settings as JSON text: the scan of a settings object, shared by the settings file and the
// panel's settings request.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// One member of a top-level JSON object whose name is one of the settings names, matched
// without regard to ASCII letter case.
enum class cfgField { key, universe, address, server, merge, startWithWindows, network, silence, silenceSeconds };
struct cfgMember {
    cfgField field;
    enum class kind {
        null,
        string,
        integer,
        boolean,
        network,  // an object whose members "name" and "address", where present, are strings
        other
    } type;                   // other: a fraction, a number out of the
                              // int64 range, an array, an object
    std::string text;         // for a string; a network's name
    std::int64_t number = 0;  // for an integer
    bool flag = false;        // for a boolean
    std::string address;      // a network's address
};

struct cfgScan {
    bool valid = false;              // the bytes hold a syntactically valid JSON value (see firstValueOnly)
    bool object = false;             // that value is an object
    bool null = false;               // that value is null
    std::vector<cfgMember> members;  // the known members, in document order, duplicates included
};

// Scans JSON bytes for the four settings members. With firstValueOnly the first complete value is
// read and whatever follows it is not looked at; otherwise the bytes must be exactly one value
// surrounded by white space. A leading byte-order mark is never valid.
cfgScan scanCfgJson(std::string_view bytes, bool firstValueOnly);
