/*
 * Pins the byte layout of relay frames in both directions. A client frame is a type byte, a
 * four-byte little-endian length, the payload, a 32-byte HMAC-SHA256 and an eight-byte token id; a
 * server frame ends after the payload. The client tests compare built frames with hand-computed
 * bytes and offsets, and the server test feeds ParseServerFrame headers whose length may disagree
 * with the data behind them.
 */
#include "Network/Infrastructure/FL_Serialization.h"
#include "Network/Infrastructure/RelayFrame.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
std::vector<uint8> FromHex(std::string_view Hex)
{
	std::vector<uint8> Out;
	// Takes two digits per byte; an odd digit at the end would be dropped.
	for (size_t Index = 0; Index + 1 < Hex.size(); Index += 2)
	{
		Out.push_back(static_cast<uint8>(std::stoi(std::string(Hex.substr(Index, 2)), nullptr, 16)));
	}
	return Out;
}

std::vector<uint8> KeyOf(std::string_view Text)
{
	return std::vector<uint8>(Text.begin(), Text.end());
}

// Length is written as given, independent of PayloadBytes, so a test can build a header that lies
// about its payload.
std::vector<uint8> ServerFrame(uint8 Type, uint32 Length, size_t PayloadBytes, uint8 Fill = 0x5A)
{
	std::vector<uint8> Frame = {Type};
	UFL_Serialization::AppendLittleEndian(Frame, Length, 4);
	Frame.insert(Frame.end(), PayloadBytes, Fill);
	return Frame;
}
} // namespace

TEST(RelayClientFrame, GoldenFrameBuiltByHand)
{
	const std::vector<uint8> Payload = {1, 2, 3};
	const std::optional<std::vector<uint8>> Frame = FRelayFrame::BuildClientFrame(46, Payload, KeyOf("key"), 0x0102030405060708LL);
	ASSERT_TRUE(Frame.has_value());

	// The length 43 is 3 payload bytes + 32 signature bytes + 8 token id bytes; the five header
	// bytes are not counted.
	std::vector<uint8> Expected = {46, 43, 0, 0, 0, 1, 2, 3};
	const std::vector<uint8> Signature = FromHex("7cfbd043de094f725db8142d32d8abf37d4f59c2240e6d3fb271ceb2f9e2a0b3");
	Expected.insert(Expected.end(), Signature.begin(), Signature.end());
	const std::vector<uint8> TokenId = {8, 7, 6, 5, 4, 3, 2, 1};
	Expected.insert(Expected.end(), TokenId.begin(), TokenId.end());
	EXPECT_EQ(*Frame, Expected);
}

TEST(RelayClientFrame, LengthsFollowThePayload)
{
	const std::vector<uint8> Ten(10, 0xEE);
	const std::vector<uint8> Frame = *FRelayFrame::BuildClientFrame(50, Ten, KeyOf("token"), -1);
	// 5 + 10 + 32 + 8 = 55, which puts the token id at offset 5 + 10 + 32 = 47.
	ASSERT_EQ(Frame.size(), 55u);
	EXPECT_EQ(UFL_Serialization::ReadLittleEndian(Frame.data() + 1, 4), 50u);
	EXPECT_EQ(static_cast<int64>(UFL_Serialization::ReadLittleEndian(Frame.data() + 47, 8)), -1);

	const std::vector<uint8> Empty = *FRelayFrame::BuildClientFrame(51, {}, KeyOf("token"), 7);
	ASSERT_EQ(Empty.size(), 45u);
	EXPECT_EQ(UFL_Serialization::ReadLittleEndian(Empty.data() + 1, 4), 40u);
	// With no payload the signature starts right behind the header, and it equals the HMAC of
	// empty data, so header and token id are not signed.
	const std::vector<uint8> EmptySignature = UFL_Serialization::ComputeHmacSha256({}, "token");
	EXPECT_TRUE(std::equal(EmptySignature.begin(), EmptySignature.end(), Empty.begin() + 5));
}

TEST(RelayServerFrame, AcceptsOnlyWellFormedHeaders)
{
	// An empty PayloadSize means the datagram must be rejected.
	struct FCase
	{
		const char* Name;
		std::vector<uint8> Datagram;
		std::optional<size_t> PayloadSize;
	};
	// Accepted lengths run from 1 to 8187, and that many bytes must follow the header. Surplus
	// bytes are tolerated but left out: of 40 sent with length 4, the view shows 4.
	const std::vector<FCase> Cases = {
		{"five bytes", ServerFrame(45, 1, 0), std::nullopt},
		{"empty", {}, std::nullopt},
		{"length zero", ServerFrame(45, 0, 4), std::nullopt},
		{"length 8188", ServerFrame(45, 8188, 8188), std::nullopt},
		{"length beyond the datagram", ServerFrame(45, 10, 9), std::nullopt},
		{"negative length", ServerFrame(45, 0xFFFFFFFFu, 4), std::nullopt},
		{"one byte", ServerFrame(0, 1, 1), 1},
		{"type 45 with 200", ServerFrame(45, 200, 200), 200},
		{"largest", ServerFrame(52, 8187, 8187), 8187},
		{"trailing bytes", ServerFrame(53, 4, 40), 4},
	};
	for (const FCase& Case : Cases)
	{
		const std::optional<FRelayFrame::FServerFrameView> View = FRelayFrame::ParseServerFrame(Case.Datagram);
		ASSERT_EQ(View.has_value(), Case.PayloadSize.has_value()) << Case.Name;
		if (View)
		{
			EXPECT_EQ(View->Payload.size(), *Case.PayloadSize) << Case.Name;
			EXPECT_EQ(View->MessageType, Case.Datagram[0]) << Case.Name;
			// The payload is a view into the datagram, not a copy, so the datagram must outlive
			// it.
			EXPECT_EQ(View->Payload.data(), Case.Datagram.data() + 5) << Case.Name;
		}
	}
}
