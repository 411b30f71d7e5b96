// The relay's server frame on arbitrary datagrams: an accepted frame's payload lies inside the datagram, right
// after the header, with the length the header names; and a client frame built from the input has the length its
// header names.
#include "FuzzSupport.h"
#include "Network/Infrastructure/RelayFrame.h"

#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <span>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
	FuzzQuietLogs();
	return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
	const std::span<const uint8> Datagram(Data, Size);
	if (const std::optional<FRelayFrame::FServerFrameView> View = FRelayFrame::ParseServerFrame(Datagram))
	{
		FUZZ_CHECK(View->MessageType == Data[0]);
		FUZZ_CHECK(View->Payload.data() == Data + FRelayFrame::HeaderSize);
		FUZZ_CHECK(View->Payload.size() >= static_cast<size_t>(FRelayFrame::MinServerPayload));
		FUZZ_CHECK(View->Payload.size() <= static_cast<size_t>(FRelayFrame::MaxServerPayload));
		FUZZ_CHECK(FRelayFrame::HeaderSize + View->Payload.size() <= Size);
		const size_t Declared = size_t(Data[1]) | size_t(Data[2]) << 8 | size_t(Data[3]) << 16 | size_t(Data[4]) << 24;
		FUZZ_CHECK(Declared == View->Payload.size());
	}

	// The first byte splits the input into a key and a payload.
	if (Size > 0)
	{
		const size_t KeyLength = Data[0] % (Size);
		const std::span<const uint8> Key(Data + 1, KeyLength > Size - 1 ? Size - 1 : KeyLength);
		const std::span<const uint8> Payload(Key.data() + Key.size(), Data + Size);
		if (const std::optional<std::vector<uint8>> Frame = FRelayFrame::BuildClientFrame(Data[0], Payload, Key, 42))
		{
			FUZZ_CHECK(Frame->size() == FRelayFrame::HeaderSize + Payload.size() + FRelayFrame::ClientTrailerSize);
			const size_t Declared = size_t((*Frame)[1]) | size_t((*Frame)[2]) << 8 | size_t((*Frame)[3]) << 16 | size_t((*Frame)[4]) << 24;
			FUZZ_CHECK(Declared == Payload.size() + FRelayFrame::ClientTrailerSize);
			FUZZ_CHECK(std::equal(Payload.begin(), Payload.end(), Frame->begin() + FRelayFrame::HeaderSize));
		}
	}
	return 0;
}
