/*
 * Decides whether caller text may go into a request, and shortens URLs for logs. Names and verbs
 * go through one token test; URLs are first screened byte by byte, then parsed by libcurl, whose
 * handles and strings are freed by the smart pointers below. Nothing is kept between calls.
 */
#include "HttpValidation.h"

#include "Misc/StringUtils.h"

#include <curl/curl.h>

#include <memory>

namespace HttpValidation
{
namespace
{
// RFC 9110 token characters.
bool IsTokenCharacter(char Character)
{
	if ((Character >= 'a' && Character <= 'z') || (Character >= 'A' && Character <= 'Z') || (Character >= '0' && Character <= '9'))
	{
		return true;
	}
	switch (Character)
	{
	case '!':
	case '#':
	case '$':
	case '%':
	case '&':
	case '\'':
	case '*':
	case '+':
	case '-':
	case '.':
	case '^':
	case '_':
	case '`':
	case '|':
	case '~': return true;
	default: return false;
	}
}

bool IsToken(std::string_view Text)
{
	// The loop below would accept empty text, so it is refused here.
	if (Text.empty())
	{
		return false;
	}
	for (char Character : Text)
	{
		if (!IsTokenCharacter(Character))
		{
			return false;
		}
	}
	return true;
}

struct FUrlDeleter
{
	void operator()(CURLU* Handle) const { curl_url_cleanup(Handle); }
};
using FUrlHandle = std::unique_ptr<CURLU, FUrlDeleter>;

struct FCurlStringDeleter
{
	// Strings from curl_url_get must be released with curl_free, not delete.
	void operator()(char* Text) const { curl_free(Text); }
};
using FCurlString = std::unique_ptr<char, FCurlStringDeleter>;

// Null means the part is absent or could not be read; callers must test for it.
FCurlString GetPart(CURLU* Handle, CURLUPart Part)
{
	char* Value = nullptr;
	if (curl_url_get(Handle, Part, &Value, 0) != CURLUE_OK)
	{
		return nullptr;
	}
	return FCurlString(Value);
}

FUrlHandle ParseUrl(std::string_view Url)
{
	for (char Character : Url)
	{
		// Where char is signed, a byte such as 0xC3 would be negative and pass for a control byte;
		// as unsigned it is 195 and is let through.
		const auto Byte = static_cast<unsigned char>(Character);
		if (Byte <= 0x20 || Byte == 0x7F)
		{
			return nullptr;
		}
	}
	FUrlHandle Handle(curl_url());
	// The parser needs a terminated string, which a string_view does not promise. The loop has
	// already refused NUL, so the text cannot be cut short.
	const std::string Terminated(Url);
	if (!Handle || curl_url_set(Handle.get(), CURLUPART_URL, Terminated.c_str(), 0) != CURLUE_OK)
	{
		return nullptr;
	}
	return Handle;
}
} // namespace

bool IsValidHeaderName(std::string_view Name)
{
	return IsToken(Name);
}

bool IsValidHeaderValue(std::string_view Value)
{
	// The explicit length 3 keeps the NUL in the search set; without it the set would end after CR
	// and LF.
	return Value.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

bool IsValidVerb(std::string_view Verb)
{
	// The length is tested first: 32 characters can pass, 33 cannot.
	return Verb.size() <= 32 && IsToken(Verb);
}

bool IsAllowedUrl(std::string_view Url, std::string& OutReason)
{
	// Only absolute URLs: a scheme-less text must not be read as http by the parser's guesswork.
	if (!FStringUtils::StartsWithIgnoreCase(Url, "http://") && !FStringUtils::StartsWithIgnoreCase(Url, "https://"))
	{
		OutReason = "only http and https URLs are allowed";
		return false;
	}
	FUrlHandle Handle = ParseUrl(Url);
	if (!Handle)
	{
		OutReason = "malformed URL";
		return false;
	}
	const FCurlString Scheme = GetPart(Handle.get(), CURLUPART_SCHEME);
	const FCurlString Host = GetPart(Handle.get(), CURLUPART_HOST);
	if (!Scheme || (std::string_view(Scheme.get()) != "http" && std::string_view(Scheme.get()) != "https"))
	{
		OutReason = "only http and https URLs are allowed";
		return false;
	}
	if (!Host || *Host == '\0')
	{
		OutReason = "URL without a host";
		return false;
	}
	return true;
}

// Rebuilds the text from chosen parts only, so whatever is not fetched here cannot reach a log.
std::string RedactUrl(std::string_view Url)
{
	FUrlHandle Handle = ParseUrl(Url);
	if (!Handle)
	{
		return "<invalid url>";
	}
	const FCurlString Scheme = GetPart(Handle.get(), CURLUPART_SCHEME);
	const FCurlString Host = GetPart(Handle.get(), CURLUPART_HOST);
	const FCurlString Port = GetPart(Handle.get(), CURLUPART_PORT);
	const FCurlString Path = GetPart(Handle.get(), CURLUPART_PATH);
	std::string Result = std::string(Scheme ? Scheme.get() : "?") + "://" + (Host ? Host.get() : "");
	// The port is present only if the URL names one: 8443 adds ":8443", while an implied default
	// adds nothing.
	if (Port)
	{
		Result += std::string(":") + Port.get();
	}
	Result += Path ? Path.get() : "/";
	return Result;
}
} // namespace HttpValidation
