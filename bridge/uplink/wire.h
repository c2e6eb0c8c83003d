// What the uplink puts on the wire and what it makes of the answer: pure text work, no I/O.
#pragma once

#include <cstddef>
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

// The refusal's reason is the first reasonBytes bytes of the show server's answer.
inline constexpr std::size_t reasonBytes = 300;

// How much of the answer to read for a refusal while `key` is in force: enough to see whole a copy
// of the key that begins inside the reason and runs past its end.
std::size_t reasonReadBytes(std::string_view key);

// "Le serveur refuse (<status>) : <trimmed reason>". A show server may quote the key it was sent
// ("unknown key tlb_..."); the text goes to the panel, so no more of the key shows than its mask.
// `body` is what was read of the answer (up to reasonReadBytes(key) bytes): each whole copy of
// `key` that begins inside the reason is written as the mask, also when it runs past the cut; the
// reason is then cut at reasonBytes; a start of the key longer than the mask's own first part at
// the reason's end (cut there, or the server's own text ending so) is written as the mask too.
std::string refusalText(int status, std::string_view body, std::string_view key);
