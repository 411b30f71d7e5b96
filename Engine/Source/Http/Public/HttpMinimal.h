// Everything of the HTTP client: module, requests, responses.
#pragma once

#include "HttpFwd.h"
#include "HttpModule.h"
#include "Interfaces/IHttpRequest.h"
#include "Interfaces/IHttpResponse.h"
