// What the uplink puts on the wire and what it makes of the answer: pure text work, no I/O.
#pragma once

#include <string>
#include <string_view>

#include "state/mailbox.h"

inline constexpr std::string_view unreachableText = "Serveur injoignable : vérifiez la connexion internet.";

// {"ch":[v0,...,v7],"key":"..."}: compact, members in this order, nothing after the brace.
std::string frameBody(const frame& f, std::string_view key);

// The frame endpoint under a base URL; every trailing "/" of the base is dropped first.
std::string frameURL(std::string_view server);

// The bytes without Unicode white space at either end. Only complete, valid UTF-8 sequences count
// as white space, so a character cut at the end stays as it is.
std::string_view trimUnicodeSpace(std::string_view bytes);

// "Le serveur refuse (<status>) : <trimmed body>". A show server may quote the key it was sent
// ("unknown key tlb_..."); the text goes to the panel, so each whole occurrence of `key` in it is
// written masked.
std::string refusalText(int status, std::string_view body, std::string_view key);
