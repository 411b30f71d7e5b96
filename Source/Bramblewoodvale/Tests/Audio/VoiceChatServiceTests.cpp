#include "Network/Services/Communication/VoicePayload.h"
#include "Tasks/TaskTestHelpers.h"
#include "VoiceTestWorld.h"

#include <gtest/gtest.h>
#include <opus.h>

using VoiceTest::FVoiceTestWorld;

namespace
{
constexpr const char* RemoteId = "fedcba9876543210fedcba9876543210";

void AppendInt32(std::vector<uint8>& Out, uint32 Value)
{
	for (int32 Byte = 0; Byte < 4; ++Byte)
	{
		Out.push_back(static_cast<uint8>(Value >> (8 * Byte)));
	}
}

// Opus packets of a 1 kHz tone, made by libopus itself, for payloads written by hand around them.
std::vector<std::vector<uint8>> TonePackets(int32 Count, int32 SampleRate = 48000)
{
	int Error = 0;
	OpusEncoder* Encoder = opus_encoder_create(SampleRate, 1, OPUS_APPLICATION_VOIP, &Error);
	const int32 Frame = SampleRate / 50;
	std::vector<std::vector<uint8>> Packets;
	for (int32 Index = 0; Index < Count; ++Index)
	{
		const std::vector<float> Samples = VoiceTest::Tone(1000.0f, SampleRate, 1, Frame, 0.5f, Index * Frame);
		std::vector<uint8> Packet(4000);
		const int32 Bytes = opus_encode_float(Encoder, Samples.data(), Frame, Packet.data(), 4000);
		Packet.resize(static_cast<size_t>(Bytes));
		Packets.push_back(std::move(Packet));
	}
	opus_encoder_destroy(Encoder);
	return Packets;
}

// Message 48 as the relay writes it: id, rate, channels, announced count, then the packets given.
std::vector<uint8> Notification(const std::string& Id, uint32 Rate, uint32 Channels, uint32 AnnouncedCount,
	const std::vector<std::vector<uint8>>& Packets)
{
	std::vector<uint8> Payload(Id.begin(), Id.end());
	Payload.resize(32, 0);
	AppendInt32(Payload, Rate);
	AppendInt32(Payload, Channels);
	AppendInt32(Payload, AnnouncedCount);
	for (const std::vector<uint8>& Packet : Packets)
	{
		AppendInt32(Payload, static_cast<uint32>(Packet.size()));
		Payload.insert(Payload.end(), Packet.begin(), Packet.end());
	}
	return Payload;
}

// Frames the voice subsystem received (game thread).
struct FReceived
{
	std::vector<int32> FrameSizes;
	std::vector<std::string> Senders;
};

void Record(FVoiceTestWorld& Test, FReceived& Received)
{
	Test.Voice->OnAudioDataReceived.AddLambda(
		[&Received](const std::vector<float>& Samples, int32 Rate, int32 Channels, const std::string& Id) {
			// Bindings change on the game thread, so the broadcast happens there too.
			EXPECT_TRUE(IsInGameThread());
			Received.FrameSizes.push_back(static_cast<int32>(Samples.size()));
			Received.Senders.push_back(Id);
		});
}

void Pump()
{
	UE::Tasks::Testing::PumpGameThreadUntilEmpty(2.0);
}

TEST(VoiceChatService, Message47HasTheHeaderAndTheLengthPrefixedPackets)
{
	FVoiceTestWorld Test;
	for (int32 Chunk = 0; Chunk < 20; ++Chunk)
	{
		Test.Voice->OnAudioDataGenerated.Broadcast(VoiceTest::Tone(300.0f, 48000, 1, 960, 0.2f, Chunk * 960), 48000, 1);
	}
	const std::vector<std::vector<uint8>> Sent = Test.TakeSent();
	ASSERT_GE(Sent.size(), 2u);
	int64 PacketsInMessages = 0;
	for (const std::vector<uint8>& Payload : Sent)
	{
		ASSERT_GE(Payload.size(), 212u);
		EXPECT_EQ(std::string(Payload.begin(), Payload.begin() + 32), FVoiceTestWorld::LocalId);
		const std::vector<uint8> RateAndChannels(Payload.begin() + 32, Payload.begin() + 40);
		EXPECT_EQ(RateAndChannels, (std::vector<uint8>{0x80, 0xBB, 0, 0, 1, 0, 0, 0}));
		const uint32 Announced = Payload[40] | Payload[41] << 8 | Payload[42] << 16 | Payload[43] << 24;
		// Walk the packets by their length prefixes: exactly the announced number, ending at the payload's end,
		// and the payload went out with the packet that took it to 212 bytes.
		size_t Position = 44;
		size_t LastStart = 44;
		uint32 Count = 0;
		while (Position + 4 <= Payload.size())
		{
			const uint32 Length =
				Payload[Position] | Payload[Position + 1] << 8 | Payload[Position + 2] << 16 | Payload[Position + 3] << 24;
			ASSERT_GE(Length, 1u);
			LastStart = Position;
			Position += 4 + Length;
			++Count;
		}
		EXPECT_EQ(Position, Payload.size());
		EXPECT_EQ(Count, Announced);
		EXPECT_LT(LastStart, 212u);
		PacketsInMessages += Count;
	}
	EXPECT_EQ(PacketsInMessages + Test.Service->GetPendingPacketCount(), 20);
	EXPECT_EQ(Test.Service->GetStats().PacketsSent, PacketsInMessages);
}

TEST(VoiceChatService, BlocksAreCutIntoFramesOrIgnored)
{
	struct FCase
	{
		int32 Samples;
		int32 Rate;
		int64 Packets;
	};
	// 1000 samples: a second frame padded with zeros; an odd count, a rate below 50 and a rate the 48 kHz encoder
	// cannot frame (882 samples) give nothing.
	const FCase Cases[] = {{960, 48000, 1}, {1000, 48000, 2}, {961, 48000, 0}, {882, 44100, 0}, {40, 40, 0}, {0, 48000, 0}};
	for (const FCase& Case : Cases)
	{
		FVoiceTestWorld Test;
		Test.Service->CompressAudioData(VoiceTest::Tone(500.0f, 48000, 1, Case.Samples), Case.Rate, 1);
		EXPECT_EQ(Test.Service->GetStats().PacketsEncoded, Case.Packets) << Case.Samples << " at " << Case.Rate;
	}
}

TEST(VoiceChatService, BindingTheManagerTwiceEncodesEachChunkOnce)
{
	FVoiceTestWorld Test;
	Test.Service->SetVoiceChatManager(Test.Voice);
	Test.Service->SetVoiceChatManager(Test.Voice);
	Test.Voice->OnAudioDataGenerated.Broadcast(VoiceTest::Tone(1000.0f, 48000, 1, 960), 48000, 1);
	EXPECT_EQ(Test.Service->GetStats().PacketsEncoded, 1);
}

TEST(VoiceChatService, ARefusedPayloadIsDroppedAtItsLimit)
{
	FVoiceTestWorld Test;
	Test.bAcceptSends = false;
	for (int32 Chunk = 0; Chunk < 150; ++Chunk)
	{
		Test.Voice->OnAudioDataGenerated.Broadcast(VoiceTest::Tone(1000.0f, 48000, 1, 960, 0.5f, Chunk * 960), 48000, 1);
		ASSERT_LT(Test.Service->GetPendingPayloadSize(), UVoiceChatServiceSubsystem::MaximumPayloadSize + 4000);
		ASSERT_LE(Test.Service->GetPendingPacketCount(), UVoiceChatServiceSubsystem::MaxPendingPackets);
	}
	EXPECT_GE(Test.Service->GetStats().PendingPayloadsDropped, 1);
	// Every refused attempt carried the count of the packets it held.
	for (const std::vector<uint8>& Payload : Test.TakeSent())
	{
		EXPECT_EQ(VoicePayload::ReadPackets(Payload, 1000).size(), static_cast<size_t>(VoicePayload::ReadHeader(Payload)->NumPackets));
	}
}

TEST(VoiceChatService, Message48PlaysTheCompletePacketsItAnnounces)
{
	struct FCase
	{
		const char* Name;
		uint32 Announced;
		int32 Complete;
		bool bTruncateLast;
		size_t Frames;
	};
	const FCase Cases[] = {
		{"count 0", 0, 2, false, 0},
		{"count 101", 101, 2, false, 0},
		{"count 3 with two packets", 3, 2, false, 2},
		{"last packet cut", 2, 2, true, 1},
		{"count 1 of 2", 1, 2, false, 1},
	};
	for (const FCase& Case : Cases)
	{
		FVoiceTestWorld Test;
		FReceived Received;
		Record(Test, Received);
		std::vector<uint8> Payload = Notification(RemoteId, 48000, 1, Case.Announced, TonePackets(Case.Complete));
		if (Case.bTruncateLast)
		{
			// erase, not resize: GCC at -O1 (the sanitizer builds) sees resize's growing branch with a wrapped
			// size and fails the build with -Wstringop-overflow.
			ASSERT_GT(Payload.size(), 3u) << Case.Name;
			Payload.erase(Payload.end() - 3, Payload.end());
		}
		Test.Service->HandleAudioNotification(Payload);
		Pump();
		EXPECT_EQ(Received.FrameSizes.size(), Case.Frames) << Case.Name;
		for (int32 Size : Received.FrameSizes)
		{
			EXPECT_EQ(Size, 960) << Case.Name;
		}
	}
	FVoiceTestWorld Test;
	Test.Service->HandleAudioNotification(std::vector<uint8>(43, 0));
	EXPECT_EQ(Test.Service->GetStats().PayloadsDropped, 1);
}

TEST(VoiceChatService, OwnerEchoDecidesOnlyAboutTheLocalPlayersOwnPackets)
{
	for (const bool bOwnerEcho : {false, true})
	{
		FVoiceTestWorld Test;
		Test.Service->bOwnerEcho = bOwnerEcho;
		FReceived Received;
		Record(Test, Received);
		std::string OwnLower = FVoiceTestWorld::LocalId;
		for (char& Character : OwnLower)
		{
			Character = static_cast<char>(std::tolower(Character));
		}
		Test.Service->HandleAudioNotification(Notification(OwnLower, 48000, 1, 1, TonePackets(1)));
		Test.Service->HandleAudioNotification(Notification(RemoteId, 48000, 1, 1, TonePackets(1)));
		Pump();
		const std::vector<std::string> Expected =
			bOwnerEcho ? std::vector<std::string>{OwnLower, RemoteId} : std::vector<std::string>{RemoteId};
		EXPECT_EQ(Received.Senders, Expected) << "bOwnerEcho " << bOwnerEcho;
	}
}

TEST(VoiceChatService, DecodersFollowTheSendersFormatAndRefuseOthers)
{
	FVoiceTestWorld Test;
	FReceived Received;
	Record(Test, Received);
	// The first payload makes a 16 kHz decoder; the sender then switches to 48 kHz, which needs a new decoder
	// with its own frame size (a kept 16 kHz decoder would write 960 samples into a 320-sample buffer).
	Test.Service->HandleAudioNotification(Notification(RemoteId, 16000, 1, 1, TonePackets(1, 16000)));
	Test.Service->HandleAudioNotification(Notification(RemoteId, 48000, 1, 1, TonePackets(1, 48000)));
	Pump();
	EXPECT_EQ(Received.FrameSizes, (std::vector<int32>{320, 960}));
	EXPECT_EQ(Test.Service->GetStats().DecodersCreated, 2);
	EXPECT_EQ(Test.Service->GetNumDecoders(), 1);

	struct FBad
	{
		uint32 Rate;
		uint32 Channels;
	};
	for (const FBad Bad : {FBad{44100, 1}, FBad{0, 1}, FBad{49, 1}, FBad{48000, 0}, FBad{48000, 3}, FBad{0xFFFFFFFF, 1}})
	{
		Test.Service->HandleAudioNotification(Notification("abcdefabcdefabcdefabcdefabcdefab", Bad.Rate, Bad.Channels, 1, TonePackets(1)));
	}
	Pump();
	EXPECT_EQ(Received.FrameSizes.size(), 2u);
	EXPECT_FALSE(Test.Service->HasDecoder("abcdefabcdefabcdefabcdefabcdefab"));

	Test.Service->CleanupDecoder(std::string(RemoteId).substr(0, 4) + "BA9876543210FEDCBA9876543210");
	EXPECT_EQ(Test.Service->GetNumDecoders(), 0);
	Test.Service->HandleAudioNotification(Notification(RemoteId, 48000, 1, 1, TonePackets(1)));
	EXPECT_EQ(Test.Service->GetStats().DecodersCreated, 3);
}

TEST(VoiceChatService, TheLeastRecentlyHeardSenderLosesItsDecoderPastTheCap)
{
	FVoiceTestWorld Test;
	const std::vector<std::vector<uint8>> Packet = TonePackets(1);
	auto IdOf = [](int32 Index) {
		char Buffer[33];
		std::snprintf(Buffer, sizeof(Buffer), "%032x", Index);
		return std::string(Buffer);
	};
	for (int32 Index = 0; Index < UVoiceChatServiceSubsystem::MaxDecoders; ++Index)
	{
		Test.Service->HandleAudioNotification(Notification(IdOf(Index), 48000, 1, 1, Packet));
	}
	// Sender 0 speaks again, so sender 1 is now the one heard least recently.
	Test.Service->HandleAudioNotification(Notification(IdOf(0), 48000, 1, 1, Packet));
	Test.Service->HandleAudioNotification(Notification(IdOf(1000), 48000, 1, 1, Packet));
	EXPECT_EQ(Test.Service->GetNumDecoders(), UVoiceChatServiceSubsystem::MaxDecoders);
	EXPECT_TRUE(Test.Service->HasDecoder(IdOf(0)));
	EXPECT_FALSE(Test.Service->HasDecoder(IdOf(1)));
	EXPECT_TRUE(Test.Service->HasDecoder(IdOf(1000)));
	Pump();
}

// Decoding on several tasks while the game thread cleans the decoder up must neither crash nor use a freed one.
TEST(VoiceChatService, CleanupWhileDecodingIsSafe)
{
	FVoiceTestWorld Test;
	const std::vector<uint8> Payload = Notification(RemoteId, 48000, 1, 50, TonePackets(50));
	std::vector<UE::Tasks::FTask> Tasks;
	for (int32 Index = 0; Index < 8; ++Index)
	{
		Tasks.push_back(UE::Tasks::Launch(UE_SOURCE_LOCATION, [&Test, &Payload]() { Test.Service->HandleAudioNotification(Payload); }));
	}
	for (int32 Index = 0; Index < 200; ++Index)
	{
		Test.Service->CleanupDecoder(RemoteId);
	}
	for (const UE::Tasks::FTask& Task : Tasks)
	{
		Task.Wait();
	}
	Pump();
	EXPECT_GT(Test.Service->GetStats().PacketsDecoded, 0);
}
} // namespace
