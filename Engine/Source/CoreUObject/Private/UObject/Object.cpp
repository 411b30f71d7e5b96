/*
 * Life cycle of objects from construction to freed memory, along with their flags, names and outer
 * chain. The constructor takes class, outer, name and flags from a per-thread record. Destroy
 * marks the control block, detaches the object from its outer, calls BeginDestroy and then
 * destroys the inner objects. Freeing is a separate step that starts in FreeObjectOfBlock; an
 * object not ready for it waits in a list until ProcessPendingFinishDestroy finds it ready.
 */
#include "UObject/Object.h"

#include "ObjectInternals.h"
#include "UObject/Class.h"
#include "UObject/ObjectControlBlock.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

DEFINE_LOG_CATEGORY(LogUObjectGlobals);

IMPLEMENT_CLASS(UObject);

namespace
{
std::atomic<int32> GNumLiveObjects{0};

// Objects whose IsReadyForFinishDestroy() said no, waiting for ProcessPendingFinishDestroy.
struct FPendingFinishDestroy
{
	std::mutex Mutex;
	std::vector<UObject*> Objects; // guarded by Mutex
};

FPendingFinishDestroy& GetPendingFinishDestroy()
{
	// Never destroyed: objects may be freed by a thread still running while the process exits.
	static FPendingFinishDestroy* const Pending = new FPendingFinishDestroy();
	return *Pending;
}
} // namespace

namespace BwObjectPrivate
{
std::mutex& GetObjectListMutex()
{
	// Never freed, so objects destroyed late in process exit can still lock it.
	static std::mutex* const Mutex = new std::mutex();
	return *Mutex;
}

FObjectInternals::FPendingConstruction& FObjectInternals::GetPending()
{
	// One record per thread, so constructions on different threads cannot mix up their data.
	thread_local FPendingConstruction Pending;
	return Pending;
}

void FObjectInternals::InitFromPending(UObject& Object)
{
	FPendingConstruction& Pending = GetPending();
	// Inactive means the object is constructed directly, not through the object system; it then
	// gets no class, outer or name here.
	if (!Pending.bActive)
	{
		return;
	}
	// Switched off at once: another object built inside the derived constructor must not take over
	// this record.
	Pending.bActive = false;
	Object.ClassPrivate = Pending.Class;
	Object.OuterPrivate = Pending.Outer;
	Object.NamePrivate = std::move(Pending.Name);
	Object.FlagsPrivate.store(Pending.Flags, std::memory_order_relaxed);
	Object.bOwnedByObjectSystem = true;
}

void FObjectInternals::Destroy(UObject& Object)
{
	FObjectControlBlock* Block = Object.ControlBlock;
	// Our own hold keeps the memory while the destruction runs, whoever else lets go meanwhile.
	Block->AddHolderUnchecked();
	uint64 State = Block->State.load(std::memory_order_relaxed);
	for (;;)
	{
		// Only one call gets past this loop. Whoever sets DestroyedBit goes on, and a repeated or
		// concurrent call finds it set, drops its hold and returns. A failed exchange reloads
		// State, so the check runs on the fresh value.
		if ((State & FObjectControlBlock::DestroyedBit) != 0)
		{
			Block->ReleaseHolder();
			return;
		}
		const uint64 Wanted = State | FObjectControlBlock::DestroyedBit | FObjectControlBlock::GarbageBit;
		if (Block->State.compare_exchange_weak(State, Wanted, std::memory_order_acq_rel, std::memory_order_relaxed))
		{
			break;
		}
	}
	Object.SetFlags(RF_MirroredGarbage | RF_BeginDestroyed);

	// Leaves the outer's list before BeginDestroy runs, so user code no longer finds this object
	// among its siblings.
	if (UObject* Outer = Object.OuterPrivate)
	{
		std::lock_guard Lock(GetObjectListMutex());
		std::vector<UObject*>& Siblings = Outer->InnerObjects;
		Siblings.erase(std::remove(Siblings.begin(), Siblings.end(), &Object), Siblings.end());
	}
	if (Object.HasAnyFlags(RF_ClassDefaultObject) && Object.ClassPrivate != nullptr)
	{
		Object.ClassPrivate->ForgetDefaultObject(&Object);
	}

	Object.BeginDestroy();

	// No object can join the list any more (NewObject refuses a destroyed outer); each inner is held so it stays
	// in memory even if another thread destroys it meanwhile.
	std::vector<UObject*> Inners;
	{
		std::lock_guard Lock(GetObjectListMutex());
		Inners = Object.InnerObjects;
		for (UObject* Inner : Inners)
		{
			Inner->ControlBlock->AddHolderUnchecked();
		}
	}
	// Runs on the copy and without the list mutex, because Destroy locks that mutex itself to take
	// the inner out of its outer's list.
	for (auto It = Inners.rbegin(); It != Inners.rend(); ++It)
	{
		Destroy(**It);
		(*It)->ControlBlock->ReleaseHolder();
	}

	// This may drop the last hold and free the object, so nothing may touch Object from here on.
	Block->ReleaseHolder();
}

void FObjectInternals::FinishAndFree(UObject& Object)
{
	Object.FinishDestroy();
	Object.SetFlags(RF_FinishDestroyed);
	if (!Object.bOwnedByObjectSystem)
	{
		// Its creator deletes it (a directly constructed object).
		return;
	}
	// Read before the delete, as Object is gone afterwards. The hold on the outer is given back
	// last, so an outer's memory outlasts that of its inner objects; letting go may free the outer
	// in turn.
	UObject* Outer = Object.OuterPrivate;
	delete &Object;
	if (Outer != nullptr)
	{
		FObjectControlBlock* OuterBlock = Outer->ControlBlock;
		OuterBlock->ReleaseHolder();
		OuterBlock->ReleaseBlockRef();
	}
}

void FObjectInternals::OnDestructor(UObject& Object)
{
	FObjectControlBlock* Block = Object.ControlBlock;
	if (!Object.bOwnedByObjectSystem && !Block->IsDestroyed())
	{
		// Deleted by its creator without ConditionalBeginDestroy: weak pointers must stop resolving, and the
		// object must leave its outer and take its inner objects with it.
		Destroy(Object);
	}
	Object.ControlBlock = nullptr;
	// Gives up only the object's own reference; the block is counted separately and can outlive
	// the object.
	Block->ReleaseBlockRef();
}

void FreeObjectOfBlock(FObjectControlBlock* Block)
{
	UObject* Object = Block->Object;
	// An object that is not ready yet is parked instead of waited for, so letting go of the last
	// hold does not block.
	if (!Object->IsReadyForFinishDestroy())
	{
		FPendingFinishDestroy& Pending = GetPendingFinishDestroy();
		std::lock_guard Lock(Pending.Mutex);
		Pending.Objects.push_back(Object);
		return;
	}
	FObjectInternals::FinishAndFree(*Object);
}

bool IsObjectA(const UObject* Object, const UClass* Class)
{
	return Object != nullptr && Object->IsA(Class);
}

bool IsChildOfClass(const UClass* Class, const UClass* Base)
{
	return Class != nullptr && Class->IsChildOf(Base);
}
} // namespace BwObjectPrivate

UObject::UObject() : ControlBlock(new BwObjectPrivate::FObjectControlBlock(this))
{
	BwObjectPrivate::FObjectInternals::InitFromPending(*this);
	GNumLiveObjects.fetch_add(1, std::memory_order_relaxed);
}

UObject::~UObject()
{
	BwObjectPrivate::FObjectInternals::OnDestructor(*this);
	GNumLiveObjects.fetch_sub(1, std::memory_order_relaxed);
}

UClass* UObject::GetClass() const
{
	// A directly constructed object has no ClassPrivate, so GetStaticClassOfThis() answers for it.
	return ClassPrivate != nullptr ? ClassPrivate : GetStaticClassOfThis();
}

UObject* UObject::GetTypedOuter(const UClass* Target) const
{
	// Starts at the outer, so the object itself is not considered and the nearest match wins.
	for (UObject* Outer = OuterPrivate; Outer != nullptr; Outer = Outer->OuterPrivate)
	{
		if (Outer->IsA(Target))
		{
			return Outer;
		}
	}
	return nullptr;
}

bool UObject::IsIn(const UObject* Outer) const
{
	if (Outer == nullptr)
	{
		return false;
	}
	for (const UObject* Current = OuterPrivate; Current != nullptr; Current = Current->OuterPrivate)
	{
		if (Current == Outer)
		{
			return true;
		}
	}
	return false;
}

std::string UObject::GetPathName() const
{
	// Collected from the object outwards and joined in reverse: an object C inside B inside
	// package A gives "A.B.C".
	std::vector<const UObject*> Chain;
	for (const UObject* Current = this; Current != nullptr; Current = Current->OuterPrivate)
	{
		Chain.push_back(Current);
	}
	std::string Path;
	for (auto It = Chain.rbegin(); It != Chain.rend(); ++It)
	{
		if (!Path.empty())
		{
			Path += '.';
		}
		Path += (*It)->NamePrivate;
	}
	return Path;
}

std::string UObject::GetFullName() const
{
	return GetClass()->GetName() + " " + GetPathName();
}

bool UObject::IsA(const UClass* SomeBase) const
{
	return SomeBase != nullptr && GetClass()->IsChildOf(SomeBase);
}

bool UObject::ImplementsInterface(const UClass* InterfaceClass) const
{
	return InterfaceClass != nullptr && InterfaceClass->IsImplementedBy(this);
}

void UObject::SetFlags(EObjectFlags Flags)
{
	FlagsPrivate.fetch_or(uint32(Flags), std::memory_order_acq_rel);
}

void UObject::ClearFlags(EObjectFlags Flags)
{
	FlagsPrivate.fetch_and(~uint32(Flags), std::memory_order_acq_rel);
}

void UObject::MarkAsGarbage()
{
	SetFlags(RF_MirroredGarbage);
	// The mark is kept twice, as an object flag and as a bit in the control block, and both have
	// to be set. Destruction does not start here.
	ControlBlock->State.fetch_or(BwObjectPrivate::FObjectControlBlock::GarbageBit, std::memory_order_acq_rel);
}

void UObject::ConditionalBeginDestroy()
{
	BwObjectPrivate::FObjectInternals::Destroy(*this);
}

UWorld* UObject::GetWorld() const
{
	return OuterPrivate != nullptr ? OuterPrivate->GetWorld() : nullptr;
}

int32 ProcessPendingFinishDestroy(bool bWaitForAll)
{
	FPendingFinishDestroy& Pending = GetPendingFinishDestroy();
	for (;;)
	{
		std::vector<UObject*> Candidates;
		{
			std::lock_guard Lock(Pending.Mutex);
			// Swapped out so that FinishDestroy and the deletes run without the mutex: freeing an
			// object can release its outer, and parking that one takes the same mutex.
			Candidates.swap(Pending.Objects);
		}
		std::vector<UObject*> StillWaiting;
		for (UObject* Object : Candidates)
		{
			if (Object->IsReadyForFinishDestroy())
			{
				BwObjectPrivate::FObjectInternals::FinishAndFree(*Object);
			}
			else
			{
				StillWaiting.push_back(Object);
			}
		}
		int32 NumWaiting = 0;
		{
			std::lock_guard Lock(Pending.Mutex);
			// Appended, not assigned, because other objects may have been parked meanwhile; the
			// returned number counts them too.
			Pending.Objects.insert(Pending.Objects.end(), StillWaiting.begin(), StillWaiting.end());
			NumWaiting = int32(Pending.Objects.size());
		}
		// With bWaitForAll the loop goes on until the list is empty, so the waiting objects must
		// be able to become ready without further work from the calling thread.
		if (!bWaitForAll || NumWaiting == 0)
		{
			return NumWaiting;
		}
		std::this_thread::yield();
	}
}

int32 GetNumLiveObjects()
{
	return GNumLiveObjects.load(std::memory_order_relaxed);
}
