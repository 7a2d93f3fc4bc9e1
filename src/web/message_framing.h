// Whether a request's body framing is one that every reader of it agrees on.
//
// A request whose length two parties could read differently (a front end and this server) can
// smuggle a second request inside the first. Following RFC 9112 §6.1 and §6.3, such a request is
// refused and its connection closed: Transfer-Encoding together with Content-Length, a transfer
// coding other than exactly "chunked" (this server decodes no other), or Content-Length values
// that are not one and the same decimal number. Pure; any thread.
#pragma once

#include <optional>
#include <string>

#include "rest/http_types.h"

namespace rostermark::web {

// The reason the request's framing is refused, or nullopt when it is sound (no body headers, one
// Content-Length, or Transfer-Encoding: chunked alone).
std::optional<std::string> FramingProblem(const rest::HeaderList& headers);

}  // namespace rostermark::web
