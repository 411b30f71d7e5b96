/*
 * Registers the shared test classes and defines the hooks that report an object's end.
 * BeginDestroy and FinishDestroy of UTestObject add entries to one process-wide FDestroyRecorder,
 * whose list is locked because the last release of an object may happen on a worker thread.
 */
#include "TestObjects.h"

IMPLEMENT_CLASS(UTestObject);
IMPLEMENT_CLASS(UTestChild);
IMPLEMENT_CLASS(UTestGrandChild);
IMPLEMENT_CLASS(UTestWithSubobject);
IMPLEMENT_ABSTRACT_CLASS(UTestAbstract);
IMPLEMENT_CLASS(UTestConcreteOfAbstract);
IMPLEMENT_ABSTRACT_CLASS(UTestFlaggedAbstract);
IMPLEMENT_INTERFACE(UTestLocated);
IMPLEMENT_CLASS(UTestLocatedObject);
IMPLEMENT_CLASS(UTestSlowFinish);

std::atomic<bool> UTestSlowFinish::bReady{false};

FDestroyRecorder& FDestroyRecorder::Get()
{
	static FDestroyRecorder Recorder;
	return Recorder;
}

void FDestroyRecorder::Record(std::string Entry)
{
	std::lock_guard Lock(Mutex);
	Entries.push_back(std::move(Entry));
}

std::vector<std::string> FDestroyRecorder::Take()
{
	std::lock_guard Lock(Mutex);
	// Returns the entries and empties the list under one lock, so an entry from another thread
	// lands in this batch or the next.
	return std::exchange(Entries, {});
}

UTestObject::UTestObject() : OuterSeenInConstructor(GetOuter()), NameSeenInConstructor(GetName()), ClassSeenInConstructor(GetClass()) {}

UTestObject::~UTestObject()
{
	Alive.store(0);
	FDestroyRecorder::Get().NumDestructed.fetch_add(1);
}

void UTestObject::BeginDestroy()
{
	Super::BeginDestroy();
	FDestroyRecorder::Get().Record("Begin:" + GetName());
}

void UTestObject::FinishDestroy()
{
	FinishThread = std::this_thread::get_id();
	FDestroyRecorder::Get().Record("Finish:" + GetName());
	FDestroyRecorder::Get().NumFinished.fetch_add(1);
	// Comes last, so name and thread are noted before the base class finishes.
	Super::FinishDestroy();
}

UTestWithSubobject::UTestWithSubobject()
{
	Sub = CreateDefaultSubobject<UTestObject>("Sub");
}
