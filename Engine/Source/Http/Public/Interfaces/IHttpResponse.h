// The answer of a completed HTTP request: status code, body (bytes or text) and the final response's headers.
// Immutable once delivered; any thread may read it.
#pragma once

#include "CoreTypes.h"
#include "HttpFwd.h"

#include <string>
#include <string_view>
#include <vector>

namespace EHttpResponseCodes
{
enum Type : int32
{
	Unknown = 0,
	Ok = 200,
	NoContent = 204,
	BadRequest = 400,
	Denied = 401,
	NotFound = 404,
	ServerError = 500,
};

inline bool IsOk(int32 Code)
{
	return Code >= 200 && Code <= 299;
}
} // namespace EHttpResponseCodes

class IHttpResponse
{
public:
	virtual ~IHttpResponse() = default;

	virtual int32 GetResponseCode() const = 0;
	// The URL the request was made with.
	virtual const std::string& GetURL() const = 0;
	virtual const std::vector<uint8>& GetContent() const = 0;
	// The body bytes as they are (UTF-8 expected).
	virtual std::string GetContentAsString() const = 0;
	virtual uint64 GetContentLength() const = 0;
	virtual std::string GetContentType() const = 0;
	// Name compared without regard to case; several headers of one name are joined with ", "; empty when absent.
	virtual std::string GetHeader(std::string_view HeaderName) const = 0;
	// "Name: Value" per header line, in the order received.
	virtual std::vector<std::string> GetAllHeaders() const = 0;
};
