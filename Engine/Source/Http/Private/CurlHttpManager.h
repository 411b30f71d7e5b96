// The exchange thread: owns libcurl's multi handle (and with it the connection cache), adds and cancels transfers
// on command from any thread, and reports each finished transfer to its request. Commands are queued under Mutex
// and the thread is woken through curl_multi_wakeup. Owned by FHttpModule.
#pragma once

#include "CoreTypes.h"
#include "CurlHttpRequest.h"

#include <atomic>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>

typedef void CURLM;

class FCurlHttpManager
{
public:
	FCurlHttpManager();
	~FCurlHttpManager();
	FCurlHttpManager(const FCurlHttpManager&) = delete;
	FCurlHttpManager& operator=(const FCurlHttpManager&) = delete;

	// False once shut down; the request then never completes.
	bool Start(std::shared_ptr<FCurlHttpRequest> Request, FCurlTransferSpec Spec);
	void Cancel(const FCurlHttpRequest* Request);
	void Shutdown();
	bool IsRunning() const;

	std::atomic<double> DefaultTimeoutSeconds;
	std::atomic<double> DefaultConnectTimeoutSeconds;
	std::atomic<uint64> DefaultMaxResponseBytes;

private:
	struct FTransfer;
	struct FCommand
	{
		std::shared_ptr<FCurlHttpRequest> Request; // null for a cancel
		const FCurlHttpRequest* Target = nullptr;
		FCurlTransferSpec Spec;
	};

	void ThreadMain();
	void AddTransfer(FCommand Command);
	void FinishTransfer(FTransfer* Transfer, int Result);

	// The hosts no proxy is used for, read from the environment once. A member rather than a function-local
	// static: at the end of the process the statics go first while this thread may still be adding transfers.
	const std::string NoProxy;
	CURLM* Multi = nullptr;
	mutable std::mutex Mutex;
	std::deque<FCommand> Commands; // guarded by Mutex
	bool bStopping = false; // guarded by Mutex
	bool bThreadStarted = false; // guarded by Mutex
	std::thread Thread; // started by whoever sets bThreadStarted, joined by whoever clears it
	// Exchange thread only.
	std::unordered_map<const FCurlHttpRequest*, std::unique_ptr<FTransfer>> Active;
};
