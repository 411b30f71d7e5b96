// The response object handed to completions: built once on the exchange thread, then only read.
#pragma once

#include "Interfaces/IHttpResponse.h"

#include <string>
#include <utility>
#include <vector>

// An immutable response: the constructor moves its arguments into const members, so readers need
// no lock. GetURL and GetContent return references that are valid only while the response object
// lives.
class FCurlHttpResponse final : public IHttpResponse
{
public:
	using FHeader = std::pair<std::string, std::string>;

	FCurlHttpResponse(int32 InCode, std::string InURL, std::vector<uint8> InContent, std::vector<FHeader> InHeaders)
		: Code(InCode), URL(std::move(InURL)), Content(std::move(InContent)), Headers(std::move(InHeaders))
	{
	}

	int32 GetResponseCode() const override { return Code; }
	const std::string& GetURL() const override { return URL; }
	const std::vector<uint8>& GetContent() const override { return Content; }
	// Copies the bytes as they are, without decoding; NUL bytes stay in the string.
	std::string GetContentAsString() const override { return std::string(Content.begin(), Content.end()); }
	uint64 GetContentLength() const override { return Content.size(); }
	// Goes through the joining lookup, so a repeated Content-Type comes back as one
	// comma-separated text.
	std::string GetContentType() const override { return GetHeader("Content-Type"); }
	std::string GetHeader(std::string_view HeaderName) const override;
	std::vector<std::string> GetAllHeaders() const override;

private:
	const int32 Code;
	const std::string URL;
	const std::vector<uint8> Content;
	const std::vector<FHeader> Headers;
};
