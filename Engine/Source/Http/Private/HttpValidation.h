// The checks that keep caller text from changing what a request does: header names must be tokens, header values
// must not hold CR, LF or NUL, verbs must be tokens, URLs must be absolute http or https URLs without blanks or
// control bytes. Plus a redacted URL for logs (no user info, query or fragment). Small total functions; any thread.
#pragma once

#include "CoreTypes.h"

#include <string>
#include <string_view>

namespace HttpValidation
{
bool IsValidHeaderName(std::string_view Name);
bool IsValidHeaderValue(std::string_view Value);
bool IsValidVerb(std::string_view Verb);
// On refusal, OutReason says why without repeating the URL.
bool IsAllowedUrl(std::string_view Url, std::string& OutReason);
// "https://host:port/path" of Url, or "<invalid url>".
std::string RedactUrl(std::string_view Url);
} // namespace HttpValidation
