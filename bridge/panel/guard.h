// The panel's request guard and its plain-text error response.
//
// Every request other than GET must carry the header "X-TL: 1" (the one character "1", nothing
// before or after it); the panel page sends it on each of its POSTs.
#pragma once

#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>
#include <optional>
#include <string_view>

// A request as the handlers see it: the header, and at most the first 4096 bytes of the body (only
// the settings handler reads a body at all).
using panelRequest = boost::beast::http::request<boost::beast::http::string_body>;
using panelResponse = boost::beast::http::response<boost::beast::http::string_body>;

inline constexpr std::string_view panelHeaderName = "X-TL";
inline constexpr std::string_view panelHeaderValue = "1";

// The value the request is addressed to: the authority of an absolute-form target
// ("http://authority/path"), otherwise the Host header. Nothing when the request carries several
// Host headers, which names no single value, or when its absolute-form target is no http URL.
std::optional<std::string_view> requestHost(const panelRequest& req);

// True when the handler may go on. Otherwise res already holds the 403 "refusé" answer, or a 400
// "refusé" for a request target in absolute form that is no http URL ("x://127.0.0.1:6460/").
bool localOnly(panelResponse& res, const panelRequest& req);

// The one form of every refusal and failure: text/plain, nosniff, the message and a line feed.
void writePlainError(panelResponse& res, boost::beast::http::status status, std::string_view message);
