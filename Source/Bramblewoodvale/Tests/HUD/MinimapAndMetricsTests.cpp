// The minimap's world-to-disc mapping and its widget calls, and the performance figures: the processor formula,
// /proc parsing and a tick against a fixture /proc folder.
#include "Blueprint/UserWidget.h"
#include "Engine/World.h"
#include "Minimap/MinimapManager.h"
#include "Minimap/MinimapWidgetInterface.h"
#include "Network/NetworkTestFixtures.h"
#include "PerformanceMetrics/PerformanceMetrics.h"

#include "Misc/FileHelper.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace
{
// Logs the interface calls as text in the order they arrive, so one comparison checks which calls
// were made, for which id and in what sequence.
class UTestMinimapWidget : public UUserWidget, public IMinimapWidgetInterface
{
	GENERATED_CLASS(UTestMinimapWidget, UUserWidget)
public:
	void AddPlayerToMinimapWidget_Implementation(const std::string& UUID) override { Calls.push_back("add " + UUID); }
	void RemovePlayerFromMinimapWidget_Implementation(const std::string& UUID) override { Calls.push_back("remove " + UUID); }
	void UpdatePlayerLocationOnMinimapWidget_Implementation() override { Calls.push_back("update"); }
	std::vector<std::string> Calls;
};
} // namespace

IMPLEMENT_CLASS(UTestMinimapWidget);

// The expected points describe a disc of radius 100 centred on (100, 100), with 128 world units
// reaching the rim. World +X runs up the disc and +Y to the right, so 64 ahead gives 100 - 64 *
// 100 / 128 = 50 vertically. The rim itself still counts as inside. Offset (100, 100) lies about
// 141 away, beyond 128, so it gets the off-disc point (-10000, -10000).
TEST(MinimapManager, MapsWorldPositionsOntoTheDisc)
{
	NetworkTest::FTestGameInstance Game({});
	AMinimapManager* Minimap = Game.World->SpawnActor<AMinimapManager>();
	const FVector Owner(1000.0, -500.0, 30.0);
	const struct
	{
		const char* Name;
		FVector Offset;
		FVector2D Expected;
	} Cases[] = {
		{"centre", FVector(0.0, 0.0, 0.0), FVector2D(100.0, 100.0)},
		{"64 ahead", FVector(64.0, 0.0, 0.0), FVector2D(100.0, 50.0)},
		{"64 right", FVector(0.0, 64.0, 0.0), FVector2D(150.0, 100.0)},
		{"64 behind and left", FVector(-64.0, -64.0, 0.0), FVector2D(50.0, 150.0)},
		{"rim ahead", FVector(128.0, 0.0, 0.0), FVector2D(100.0, 0.0)},
		{"height does not count", FVector(0.0, 0.0, 5000.0), FVector2D(100.0, 100.0)},
		{"130 ahead is off", FVector(130.0, 0.0, 0.0), FVector2D(-10000.0, -10000.0)},
		{"corner of the square is off the disc", FVector(100.0, 100.0, 0.0), FVector2D(-10000.0, -10000.0)},
	};
	for (const auto& Case : Cases)
	{
		// Adding an id that is already in the table changes nothing, so without this clear each
		// later case would still measure the first case's position.
		Minimap->PlayerLocations.clear();
		Minimap->AddPlayerToMinimap("player", Owner + Case.Offset);
		// Looked up in another case than it was added in: ids match regardless of case.
		const FVector2D Point = Minimap->GetPlayerMinimapPosition2D("PLAYER", Owner);
		EXPECT_NEAR(Point.X, Case.Expected.X, 1e-3) << Case.Name;
		EXPECT_NEAR(Point.Y, Case.Expected.Y, 1e-3) << Case.Name;
	}
	EXPECT_EQ(Minimap->GetPlayerMinimapPosition2D("unknown", Owner), FVector2D(-10000.0, -10000.0));
	// With a radius of zero or less there is no scale to map by, so the answer must be the
	// off-disc point.
	for (float Radius : {0.0f, -5.0f})
	{
		Minimap->WorldRadius = Radius;
		EXPECT_EQ(Minimap->GetPlayerMinimapPosition2D("player", Owner), FVector2D(-10000.0, -10000.0)) << Radius;
	}
}

TEST(MinimapManager, TellsTheWidgetOnlyAboutRealChanges)
{
	NetworkTest::FTestGameInstance Game({});
	AMinimapManager* Minimap = Game.World->SpawnActor<AMinimapManager>();
	// Without a widget the table still changes.
	Minimap->AddPlayerToMinimap("a", FVector(1.0, 0.0, 0.0));
	UTestMinimapWidget* Widget = NewObject<UTestMinimapWidget>();
	Minimap->SetMinimapWidgetReference(Widget);
	Minimap->AddPlayerToMinimap("b", FVector(0.0, 0.0, 0.0));
	// The same id as "b" in another case, so this is a duplicate and must not produce a second
	// "add".
	Minimap->AddPlayerToMinimap("B", FVector(9.0, 0.0, 0.0));
	Minimap->UpdatePlayerLocation("b", FVector(5.0, 0.0, 0.0));
	Minimap->UpdatePlayerLocation("nobody", FVector(5.0, 0.0, 0.0));
	Minimap->RemovePlayerFromMinimap("nobody");
	Minimap->RemovePlayerFromMinimap("a");
	// Player "a" joined before the widget was set, so its "add" is absent and is not replayed, yet
	// its removal is reported. The update and the removal of "nobody" leave no trace.
	EXPECT_EQ(Widget->Calls, (std::vector<std::string>{"add b", "update", "remove a"}));
	ASSERT_EQ(Minimap->PlayerLocations.size(), 1u);
	EXPECT_EQ(Minimap->PlayerLocations.at("b"), FVector(5.0, 0.0, 0.0));
	// A widget without the interface is simply not called.
	Minimap->SetMinimapWidgetReference(NewObject<UUserWidget>());
	Minimap->AddPlayerToMinimap("c", FVector(0.0, 0.0, 0.0));
	// Players "b" and "c": the table grows although the new widget cannot be told.
	EXPECT_EQ(Minimap->PlayerLocations.size(), 2u);
}

// Usage is the share of the elapsed ticks that were not idle. For "half busy" 2000 ticks passed
// and 1000 of them were idle, giving 50. The counters are unsigned, so a plain subtraction would
// wrap when they go back; that case, a zero interval and more idle than total ticks all have to
// give 0.
TEST(PerformanceMetrics, ProcessorFormula)
{
	const struct
	{
		const char* Name;
		uint64 PrevTotal, PrevIdle, Total, Idle;
		double Expected;
	} Cases[] = {
		{"half busy", 1000, 400, 3000, 1400, 50.0},
		{"idle", 0, 0, 800, 800, 0.0},
		{"fully busy", 100, 50, 900, 50, 100.0},
		{"first sample measures from start", 0, 0, 4000, 1000, 75.0},
		{"no time passed", 500, 100, 500, 100, 0.0},
		{"counters went back", 900, 300, 500, 100, 0.0},
		{"more idle than total", 0, 0, 100, 150, 0.0},
	};
	for (const auto& Case : Cases)
	{
		EXPECT_DOUBLE_EQ(APerformanceMetrics::ComputeCPUUsage(Case.PrevTotal, Case.PrevIdle, Case.Total, Case.Idle), Case.Expected)
			<< Case.Name;
	}
}

TEST(PerformanceMetrics, ProcFilesAreParsedAndBadOnesRefused)
{
	// The total adds up all fields of the "cpu" line: 100 + 5 + 50 + 800 + 40 + 3 + 2 = 1000. Idle
	// time is the fourth and fifth fields together, 800 + 40 = 840. The per-core "cpu0" line must
	// not be mixed in.
	const auto Stat = APerformanceMetrics::ParseProcStat("cpu  100 5 50 800 40 3 2 0 0 0\ncpu0 1 2 3 4\n");
	ASSERT_TRUE(Stat.has_value());
	EXPECT_EQ(Stat->Total, 1000u);
	EXPECT_EQ(Stat->Idle, 840u);
	EXPECT_TRUE(APerformanceMetrics::ParseProcStat("cpu 1 2 3 4").has_value()) << "old kernels have four fields";
	// Refused are empty text, a file without the summary line, a field that is no number, and too
	// few fields on the line itself: numbers after the line break do not make up for missing ones.
	for (const char* Bad : {"", "cpu0 1 2 3 4", "cpu 1 2 x", "intr 1 2 3 4", "cpu 1 2\n3 4"})
	{
		EXPECT_FALSE(APerformanceMetrics::ParseProcStat(Bad).has_value()) << "'" << Bad << "'";
	}
	// Used memory is the total less MemAvailable, not less MemFree: 33554432 - 25165824 = 8388608
	// kB, then times 1024 for bytes.
	const auto Memory = APerformanceMetrics::ParseProcMeminfo("MemTotal:       33554432 kB\nMemFree:  1 kB\nMemAvailable:   25165824 kB\n");
	ASSERT_TRUE(Memory.has_value());
	EXPECT_EQ(Memory->TotalPhysical, 33554432ull * 1024);
	EXPECT_EQ(Memory->UsedPhysical, 8388608ull * 1024);
	EXPECT_FALSE(APerformanceMetrics::ParseProcMeminfo("MemTotal: 10 kB\n").has_value());
	// More available than total would make the unsigned difference wrap to a huge figure.
	EXPECT_FALSE(APerformanceMetrics::ParseProcMeminfo("MemTotal: 10 kB\nMemAvailable: 20 kB\n").has_value());
}

TEST(PerformanceMetrics, TickPublishesOncePerSecondFromProc)
{
	// The process id in the name keeps test runs at the same time out of each other's folder.
	const std::filesystem::path Dir = std::filesystem::temp_directory_path() / ("bw-proc-" + std::to_string(::getpid()));
	std::filesystem::create_directories(Dir);
	// 8 GiB used of 32 GiB.
	ASSERT_TRUE(FFileHelper::SaveStringToFile("MemTotal: 33554432 kB\nMemAvailable: 25165824 kB\n", (Dir / "meminfo").string()));
	ASSERT_TRUE(FFileHelper::SaveStringToFile("cpu 300 0 100 600 0 0 0 0\n", (Dir / "stat").string()));

	NetworkTest::FTestGameInstance Game({});
	Game.World->BeginPlay();
	APerformanceMetrics* Metrics = Game.World->SpawnActor<APerformanceMetrics>();
	// Must come before the first sample, or the figures would be read from the machine's real
	// /proc.
	Metrics->SetProcDirectoryForTesting(Dir.string());
	EXPECT_EQ(Metrics->GetFramesPerSecond(), 0.0f);
	EXPECT_EQ(Metrics->GetCPUUsage(), 0.0f);
	EXPECT_GT(Metrics->GetNumberOfCores(), 0);
	// The first sample comes one second after play begins.
	Game.World->Tick(LEVELTICK_All, 0.98f);
	EXPECT_EQ(Metrics->GetTotalMemory(), 0.0f);
	Game.World->Tick(LEVELTICK_All, 0.02f);
	// The rate follows from the latest frame alone, 1 / 0.02 = 50; an average over the second
	// would give 2 for its two frames.
	EXPECT_NEAR(Metrics->GetFramesPerSecond(), 50.0f, 1e-3);
	EXPECT_NEAR(Metrics->GetTotalMemory(), 32.0f, 1e-4);
	EXPECT_NEAR(Metrics->GetUsedMemory(), 8.0f, 1e-4);
	EXPECT_NEAR(Metrics->GetUsedMemoryPercentage(), 25.0f, 1e-4);
	// Measured from zero counters: 1000 ticks in total, 600 of them idle, so 40 % busy.
	EXPECT_NEAR(Metrics->GetCPUUsage(), 40.0f, 1e-4);

	// Half of the next 1000 ticks busy: 50 %, published at the next one-second tick only.
	ASSERT_TRUE(FFileHelper::SaveStringToFile("cpu 700 0 200 1100 0 0 0 0\n", (Dir / "stat").string()));
	// Only half a second since the last sample, so the new file must not show yet.
	Game.World->Tick(LEVELTICK_All, 0.5f);
	EXPECT_NEAR(Metrics->GetCPUUsage(), 40.0f, 1e-4);
	// Now 1.1 seconds have passed. The totals went from 1000 to 2000 and idle from 600 to 1100, so
	// 500 of 1000 ticks were busy.
	Game.World->Tick(LEVELTICK_All, 0.6f);
	EXPECT_NEAR(Metrics->GetCPUUsage(), 50.0f, 1e-4);
	std::filesystem::remove_all(Dir);
}
