// Modules (static registration, start-up order, shut-down in reverse, late loading), plugin folders, the
// virtual shader directory map and the engine object's initialisation.
#include "EngineTestHelpers.h"

#include "Misc/Paths.h"

#include <filesystem>

namespace
{
class FRecordingModuleA : public IModuleInterface
{
public:
	void StartupModule() override { Record("A.Startup"); }
	void ShutdownModule() override { Record("A.Shutdown"); }
};

// Depends on module A. It records its own start only after that load returns, so the log shows A
// first.
class FRecordingModuleB : public IModuleInterface
{
public:
	void StartupModule() override
	{
		// A module may load another one while it starts.
		FModuleManager::Get().LoadModule("EngineTestModuleA");
		Record("B.Startup");
	}
	void ShutdownModule() override { Record("B.Shutdown"); }
};

// Hooks the engine loop's initialisation the way a plugin does, and copes with starting after it.
class FLateModule : public IModuleInterface
{
public:
	void StartupModule() override
	{
		// When the engine is already initialised the delegate will not fire again for this module,
		// so it does its work at once instead of binding.
		if (GEngine != nullptr && GEngine->IsInitialized())
		{
			Record("Late.AfterInit");
		}
		else
		{
			Handle = FCoreDelegates::OnPostEngineInit.AddLambda([] { Record("Late.OnPostEngineInit"); });
		}
	}
	// The delegate is global and outlives the module; a binding left behind would still record at
	// a later engine start.
	void ShutdownModule() override { FCoreDelegates::OnPostEngineInit.Remove(Handle); }
	FDelegateHandle Handle;
};
} // namespace

// B is registered before A, so B's turn comes first and only its nested load can bring A up
// earlier.
IMPLEMENT_MODULE(FRecordingModuleB, EngineTestModuleB)
IMPLEMENT_MODULE(FRecordingModuleA, EngineTestModuleA)
IMPLEMENT_MODULE(FLateModule, EngineTestLateModule)

class EngineLoopTest : public ::testing::Test
{
protected:
	void SetUp() override { TestLog().clear(); }
	// The module manager is shared by the whole process, so modules left loaded would not start
	// again in the next test.
	void TearDown() override { FModuleManager::Get().ShutdownAllModules(); }
};

TEST_F(EngineLoopTest, ModulesStartInRegistrationOrderAndStopInReverseLoadOrder)
{
	FModuleManager& Manager = FModuleManager::Get();
	const std::vector<std::string> Names = Manager.GetRegisteredModuleNames();
	// A name that is not found gives the list's length, which would still pass as "after B"; the
	// registration check below covers that case for A.
	auto Position = [&Names](const std::string& Name) { return std::find(Names.begin(), Names.end(), Name) - Names.begin(); };
	ASSERT_LT(Position("EngineTestModuleB"), Position("EngineTestModuleA"));
	EXPECT_FALSE(Manager.IsModuleLoaded("EngineTestModuleA"));
	EXPECT_TRUE(Manager.IsModuleRegistered("EngineTestModuleA"));

	Manager.StartupAllModules();
	// Only the first two entries are compared, as every other registered module is started too.
	EXPECT_EQ(std::vector<std::string>(TestLog().begin(), TestLog().begin() + 2), (std::vector<std::string>{"A.Startup", "B.Startup"}));
	EXPECT_TRUE(Manager.IsModuleLoaded("EngineTestModuleB"));
	EXPECT_NE(FModuleManager::GetModulePtr<FRecordingModuleA>("EngineTestModuleA"), nullptr);
	// Loading again gives the same object without a second start-up.
	EXPECT_EQ(Manager.LoadModule("EngineTestModuleA"), Manager.GetModule("EngineTestModuleA"));
	EXPECT_EQ(std::count(TestLog().begin(), TestLog().end(), "A.Startup"), 1);

	TestLog().clear();
	Manager.ShutdownAllModules();
	// What counts is when a start-up finished. B began first, but A was complete before it, so A
	// stops last and is there while B shuts down.
	EXPECT_EQ(TestLog(), (std::vector<std::string>{"B.Shutdown", "A.Shutdown"}));
	EXPECT_FALSE(Manager.IsModuleLoaded("EngineTestModuleA"));
	EXPECT_EQ(Manager.LoadModule("NoSuchModule"), nullptr);
}

TEST_F(EngineLoopTest, DuplicateModuleRegistrationIsIgnored)
{
	// The factory makes the other class on purpose: had it replaced the first registration, the
	// log would show B starting.
	FModuleManager::Get().RegisterStaticModule(
		"EngineTestModuleA", [] { return std::make_unique<FRecordingModuleB>(); }, false);
	FModuleManager::Get().LoadModule("EngineTestModuleA");
	EXPECT_EQ(TestLog(), (std::vector<std::string>{"A.Startup"}));
}

TEST_F(EngineLoopTest, ModuleLearnsOfEngineInitBeforeOrAfterIt)
{
	// With an engine already in place the module could take its other path.
	ASSERT_EQ(GEngine, nullptr);
	FModuleManager::Get().LoadModule("EngineTestLateModule");
	UEngine* Engine = NewObject<UEngine>();
	GEngine = Engine;
	Engine->Init();
	// A second Init does nothing, so the delegate fires once and the log holds one entry.
	Engine->Init();
	EXPECT_EQ(TestLog(), (std::vector<std::string>{"Late.OnPostEngineInit"}));

	// Unloading lets the same module start afresh, this time with an initialised engine.
	FModuleManager::Get().UnloadModule("EngineTestLateModule");
	TestLog().clear();
	FModuleManager::Get().LoadModule("EngineTestLateModule");
	EXPECT_EQ(TestLog(), (std::vector<std::string>{"Late.AfterInit"}));
	// Destroying the engine clears the global pointer, which other tests here need to find null.
	Engine->ConditionalBeginDestroy();
	EXPECT_EQ(GEngine, nullptr);
}

// The world is found from the world itself, an actor, a component through its owner, or the game
// instance. The engine belongs to no world and gives null.
TEST_F(EngineLoopTest, WorldOfAContextObject)
{
	FTestWorld Test;
	AActor* Actor = Test.World->SpawnActor<ACharacter>();
	UEngine* Engine = NewObject<UEngine>();
	EXPECT_EQ(Engine->GetWorldFromContextObject(Test.World), Test.World);
	EXPECT_EQ(Engine->GetWorldFromContextObject(Actor), Test.World);
	EXPECT_EQ(Engine->GetWorldFromContextObject(Actor->GetRootComponent()), Test.World);
	EXPECT_EQ(Engine->GetWorldFromContextObject(Test.GameInstance), Test.World);
	EXPECT_EQ(Engine->GetWorldFromContextObject(nullptr, EGetWorldErrorMode::LogAndReturnNull), nullptr);
	EXPECT_EQ(Engine->GetWorldFromContextObject(Engine), nullptr);
	Engine->ConditionalBeginDestroy();
}

TEST(PluginManagerTest, PluginFoldersOfTheProjectAndRegisteredOnes)
{
	IPluginManager& Plugins = IPluginManager::Get();
	Plugins.RefreshPluginsList();
	std::shared_ptr<IPlugin> Troupe = Plugins.FindPlugin("Troupe");
	ASSERT_NE(Troupe, nullptr);
	EXPECT_EQ(Troupe->GetName(), "Troupe");
	// The last letter of the folder name shows that the path has no trailing slash.
	EXPECT_EQ(Troupe->GetBaseDir().back(), 'e');
	// Compares the folders on disk, so differently spelled paths to the same place are equal.
	EXPECT_TRUE(std::filesystem::equivalent(Troupe->GetBaseDir(), FPaths::Combine(FPaths::ProjectDir(), "Plugins/Troupe")));
	// Plugin names are looked up without regard to case.
	EXPECT_EQ(Plugins.FindPlugin("troupe"), Troupe);
	EXPECT_EQ(Plugins.FindPlugin("NoSuchPlugin"), nullptr);

	Plugins.RegisterPlugin("Extra", "/tmp/extra/");
	ASSERT_NE(Plugins.FindPlugin("Extra"), nullptr);
	EXPECT_EQ(Plugins.FindPlugin("Extra")->GetBaseDir(), "/tmp/extra");
	// A refresh rebuilds the list from the project's folders, so a plugin registered by hand is
	// dropped.
	Plugins.RefreshPluginsList();
	EXPECT_EQ(Plugins.FindPlugin("Extra"), nullptr);
}

TEST(ShaderDirectoryTest, MappingRulesAndResolution)
{
	// The mappings are global, so they are cleared before and after the test.
	ResetAllShaderSourceDirectoryMappings();
	EXPECT_TRUE(AddShaderSourceDirectoryMapping("/Plugin/Troupe", "/repo/Plugins/Troupe/Shaders"));
	// Repeating a mapping succeeds because the trailing slash is ignored and the target is the
	// same. A different target for a mapped directory is refused.
	EXPECT_TRUE(AddShaderSourceDirectoryMapping("/Plugin/Troupe", "/repo/Plugins/Troupe/Shaders/"));
	EXPECT_FALSE(AddShaderSourceDirectoryMapping("/Plugin/Troupe", "/elsewhere"));
	EXPECT_TRUE(AddShaderSourceDirectoryMapping("/Plugin/Troupe/Private", "/special"));
	const char* Refused[] = {"Plugin/NoSlash", "/Plugin/Trailing/", "/", "/Plugin/../Escape", ""};
	for (const char* Virtual : Refused)
	{
		SCOPED_TRACE(Virtual);
		EXPECT_FALSE(AddShaderSourceDirectoryMapping(Virtual, "/x"));
	}
	// The repeated and refused calls added nothing; the directory and its nested one remain.
	EXPECT_EQ(AllShaderSourceDirectoryMappings().size(), 2u);

	EXPECT_EQ(GetShaderSourceFilePath("/Plugin/Troupe/Public/Common.ush"), "/repo/Plugins/Troupe/Shaders/Public/Common.ush");
	// The longest matching directory wins.
	EXPECT_EQ(GetShaderSourceFilePath("/Plugin/Troupe/Private/TroupeVertexFactory.ush"), "/special/TroupeVertexFactory.ush");
	// A mapping matches whole path parts, so "Troupe" is no parent of "TroupeX".
	EXPECT_EQ(GetShaderSourceFilePath("/Plugin/TroupeX/File.ush"), "");
	EXPECT_EQ(GetShaderSourceFilePath("/Plugin/Troupe/../../etc/passwd"), "");
	EXPECT_EQ(GetShaderSourceFilePath("/Unknown/File.ush"), "");
	ResetAllShaderSourceDirectoryMappings();
}
