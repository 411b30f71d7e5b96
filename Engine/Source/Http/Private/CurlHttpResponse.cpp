/*
 * Looks up and lists response headers by walking the stored pairs in order, keeping repeated
 * names.
 */
#include "CurlHttpResponse.h"

#include "Misc/StringUtils.h"

// Values of a repeated name are joined: "a" and "b" give "a, b". No match gives an empty string.
std::string FCurlHttpResponse::GetHeader(std::string_view HeaderName) const
{
	std::string Joined;
	bool bFound = false;
	for (const FHeader& Header : Headers)
	{
		if (FStringUtils::EqualsIgnoreCase(Header.first, HeaderName))
		{
			if (bFound)
			{
				Joined += ", ";
			}
			Joined += Header.second;
			bFound = true;
		}
	}
	return Joined;
}

std::vector<std::string> FCurlHttpResponse::GetAllHeaders() const
{
	std::vector<std::string> Lines;
	Lines.reserve(Headers.size());
	for (const FHeader& Header : Headers)
	{
		Lines.push_back(Header.first + ": " + Header.second);
	}
	return Lines;
}
