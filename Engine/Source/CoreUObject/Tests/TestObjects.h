// Small object classes the CoreUObject tests share: a base that records its destroy hooks, children, abstract
// classes, an interface and its implementer.
#pragma once

#include "CoreUObjectMinimal.h"

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// What the destroy hooks of UTestObject saw, in order ("Begin:Name", "Finish:Name").
struct FDestroyRecorder
{
	static FDestroyRecorder& Get();
	void Record(std::string Entry);
	std::vector<std::string> Take();

	std::atomic<int32> NumFinished{0};
	std::atomic<int32> NumDestructed{0};

private:
	std::mutex Mutex;
	std::vector<std::string> Entries; // guarded by Mutex
};

class UTestObject : public UObject
{
	GENERATED_CLASS(UTestObject, UObject)

public:
	UTestObject();
	~UTestObject() override;
	void BeginDestroy() override;
	void FinishDestroy() override;

	int32 Value = 7;
	std::atomic<int32> Hits{0};
	// Set by the constructor: what the object system had already filled in.
	UObject* OuterSeenInConstructor = nullptr;
	std::string NameSeenInConstructor;
	UClass* ClassSeenInConstructor = nullptr;
	std::thread::id FinishThread;
	// Reset to 0 by the destructor so a read after free shows up under the sanitizers and in plain builds.
	std::atomic<uint32> Alive{0xA11FEu};
};

class UTestChild : public UTestObject
{
	GENERATED_CLASS(UTestChild, UTestObject)
};

class UTestGrandChild : public UTestChild
{
	GENERATED_CLASS(UTestGrandChild, UTestChild)
};

// Makes a subobject in its constructor, as components are made.
class UTestWithSubobject : public UTestObject
{
	GENERATED_CLASS(UTestWithSubobject, UTestObject)

public:
	UTestWithSubobject();
	UTestObject* Sub = nullptr;
};

class UTestAbstract : public UObject
{
	GENERATED_CLASS(UTestAbstract, UObject)

public:
	virtual int32 Kind() const = 0;
};

class UTestConcreteOfAbstract : public UTestAbstract
{
	GENERATED_CLASS(UTestConcreteOfAbstract, UTestAbstract)

public:
	int32 Kind() const override { return 1; }
};

// Abstract for NewObject, but constructible in C++: it has a default object.
class UTestFlaggedAbstract : public UObject
{
	GENERATED_CLASS(UTestFlaggedAbstract, UObject)

public:
	int32 Setting = 42;
};

class ITestLocated;
class UTestLocated : public UInterface
{
	GENERATED_UINTERFACE_BODY(UTestLocated, ITestLocated)
};

class ITestLocated
{
	GENERATED_IINTERFACE_BODY(UTestLocated, ITestLocated)

public:
	virtual int32 GetLocation_Implementation() const { return 0; }
	virtual int32 Offset_Implementation(int32 By) { return By; }
	virtual void Touch_Implementation(std::string& Out) { Out = "default"; }
	virtual int32 PureNative() = 0;
	INTERFACE_EXECUTE(GetLocation)
	INTERFACE_EXECUTE(Offset)
	INTERFACE_EXECUTE(Touch)
	INTERFACE_EXECUTE_NATIVE(PureNative)
};

class UTestLocatedObject : public UTestObject, public ITestLocated
{
	GENERATED_CLASS(UTestLocatedObject, UTestObject)

public:
	int32 GetLocation_Implementation() const override { return 800; }
	int32 Offset_Implementation(int32 By) override { return Value + By; }
	void Touch_Implementation(std::string& Out) override { Out = "touched " + GetName(); }
	int32 PureNative() override { return 5; }
};

// FinishDestroy waits for the test to say so, as a resource released by another thread would.
class UTestSlowFinish : public UTestObject
{
	GENERATED_CLASS(UTestSlowFinish, UTestObject)

public:
	static std::atomic<bool> bReady;
	bool IsReadyForFinishDestroy() override { return bReady.load(); }
};
