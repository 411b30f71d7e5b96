// Shared-pointer names of HTTP requests and responses and the completion delegate, for headers that only pass
// them along.
#pragma once

#include "CoreTypes.h"
#include "Delegates/Delegate.h"

#include <memory>

class IHttpRequest;
class IHttpResponse;

using FHttpRequestPtr = std::shared_ptr<IHttpRequest>;
using FHttpRequestRef = std::shared_ptr<IHttpRequest>;
using FHttpResponsePtr = std::shared_ptr<IHttpResponse>;

// (Request, Response, bConnectedSuccessfully). Response is null when the exchange did not complete (refused
// connection, timeout, TLS failure, size cap, cancel); any status code that arrived counts as connected.
DECLARE_DELEGATE_ThreeParams(FHttpRequestCompleteDelegate, FHttpRequestPtr, FHttpResponsePtr, bool);
