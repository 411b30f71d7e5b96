/*
 * Checks how single and multicast delegates bind, call, and let go of lambdas, free functions,
 * member functions and dynamic bindings. Listeners record each call they receive, so tests compare
 * those records with the expected order and content. Much of the weight is on lifetime: bindings
 * to a destroyed object stop being called, and a callback may rebind, clear or even free the
 * delegate that is running it. Tests that create UObjects end them explicitly with
 * ConditionalBeginDestroy. The last test runs broadcasting, binding and destruction on separate
 * threads.
 */
#include "TestObjects.h"

#include <gtest/gtest.h>

#include <memory>

// In the RetVal forms the return type comes first and the delegate's name second. The dynamic
// forms further down also take a name after each parameter type.
DECLARE_DELEGATE_RetVal_OneParam(int32, FTestTransform, int32);
DECLARE_DELEGATE_TwoParams(FTestPair, int32, const std::string&);
DECLARE_MULTICAST_DELEGATE_OneParam(FTestEvent, int32);
DECLARE_DYNAMIC_MULTICAST_DELEGATE_TwoParams(FTestDynamicEvent, bool, bSuccess, const std::string&, Message);
DECLARE_DYNAMIC_DELEGATE_OneParam(FTestDynamicSingle, int32, Value);
DECLARE_DYNAMIC_MULTICAST_DELEGATE_NineParams(FTestNine, int32, A, int32, B, int32, C, int32, D, int32, E, int32, F, int32, G, int32, H,
	const std::string&, I);
DECLARE_DELEGATE_RetVal(std::string, FTestProducer);
DECLARE_MULTICAST_DELEGATE(FTestSignal);

namespace
{
// All handlers append to one list, so a test can check the order of calls across different methods
// as well as their arguments.
class UTestListener : public UObject
{
	GENERATED_CLASS(UTestListener, UObject)

public:
	std::vector<std::string> Calls;
	int32 Doubled(int32 In) { return In * 2; }
	// Payload is not passed by the caller: it is stored at bind time and handed over after the
	// call's own arguments.
	int32 AddPayload(int32 In, int32 Payload) const { return In + Payload; }
	void OnEvent(int32 In) { Calls.push_back("event " + std::to_string(In)); }
	void OnOther(int32 In) { Calls.push_back("other " + std::to_string(In)); }
	void OnResult(bool bSuccess, const std::string& Message) { Calls.push_back((bSuccess ? "ok " : "fail ") + Message); }
	void OnSignal() { Calls.push_back("signal"); }
};

// Deliberately not a UObject, for the raw and shared-pointer bindings.
struct FPlainListener
{
	std::vector<int32> Seen;
	void OnEvent(int32 In) { Seen.push_back(In); }
};

int32 Triple(int32 In)
{
	return In * 3;
}
} // namespace
IMPLEMENT_CLASS(UTestListener);

TEST(Delegate, BindsLambdasFunctionsObjectsAndPayloads)
{
	UTestListener* Listener = NewObject<UTestListener>();
	FTestTransform Transform;
	EXPECT_FALSE(Transform.IsBound());

	// Each Bind call below replaces the binding before it, so one delegate goes through every kind
	// in turn.
	Transform.BindLambda([](int32 In) { return In + 1; });
	EXPECT_EQ(Transform.Execute(1), 2);
	Transform.BindStatic(&Triple);
	EXPECT_EQ(Transform.Execute(2), 6);
	Transform.BindUObject(Listener, &UTestListener::Doubled);
	EXPECT_EQ(Transform.Execute(5), 10);
	EXPECT_TRUE(Transform.IsBoundToObject(Listener));
	EXPECT_EQ(Transform.GetUObject(), Listener);
	// The bound 100 arrives as Payload, so executing with 5 returns 5 + 100 = 105.
	Transform.BindUObject(Listener, &UTestListener::AddPayload, 100);
	EXPECT_EQ(Transform.Execute(5), 105);

	FPlainListener Plain;
	// A raw binding cannot tell when its target dies. Plain is declared first and so outlives this
	// delegate.
	FTestEvent::FDelegate Raw = FTestEvent::FDelegate::CreateRaw(&Plain, &FPlainListener::OnEvent);
	EXPECT_TRUE(Raw.ExecuteIfBound(4));
	EXPECT_EQ(Plain.Seen, std::vector<int32>{4});

	auto Shared = std::make_shared<FPlainListener>();
	FTestEvent::FDelegate BySP = FTestEvent::FDelegate::CreateSP(Shared, &FPlainListener::OnEvent);
	EXPECT_TRUE(BySP.ExecuteIfBound(8));
	EXPECT_EQ(Shared->Seen, std::vector<int32>{8});
	// This drops the only owner. The delegate must not have kept the listener alive, or it would
	// still report itself bound.
	Shared.reset();
	EXPECT_FALSE(BySP.IsBound());
	EXPECT_FALSE(BySP.ExecuteIfBound(9));

	// Declared types convert from the factories' results.
	FTestPair Pair = FTestPair::CreateLambda([](int32, const std::string&) {});
	EXPECT_TRUE(Pair.IsBound());
	FTestProducer Producer = FTestProducer::CreateLambda([] { return std::string("made"); });
	EXPECT_EQ(Producer.Execute(), "made");
	Listener->ConditionalBeginDestroy();
}

TEST(Delegate, ObjectBindingsAreSkippedOnceTheObjectIsGone)
{
	UTestListener* Listener = NewObject<UTestListener>();
	// Three kinds of binding are tied to one object, so a single destruction must disable all of
	// them.
	FTestTransform Transform = FTestTransform::CreateUObject(Listener, &UTestListener::Doubled);
	FTestDynamicSingle Dynamic;
	Dynamic.BindDynamic(Listener, &UTestListener::OnEvent);
	int32 WeakLambdaCalls = 0;
	// The lambda never touches Listener; the object serves only as its lifetime guard.
	FTestEvent::FDelegate Weak = FTestEvent::FDelegate::CreateWeakLambda(Listener, [&](int32) { ++WeakLambdaCalls; });
	EXPECT_TRUE(Weak.ExecuteIfBound(1));
	EXPECT_EQ(WeakLambdaCalls, 1);

	Listener->ConditionalBeginDestroy();
	EXPECT_FALSE(Transform.IsBound());
	// A live binding would return 10. The 0 is the default return value, which shows that Doubled
	// was not run.
	EXPECT_EQ(Transform.Execute(5), 0);
	EXPECT_FALSE(Dynamic.IsBound());
	EXPECT_FALSE(Dynamic.ExecuteIfBound(3));
	EXPECT_FALSE(Weak.ExecuteIfBound(1));
	EXPECT_EQ(WeakLambdaCalls, 1);
	EXPECT_EQ(Transform.GetUObject(), nullptr);
}

TEST(Delegate, ExecutingAnUnboundDelegateEnsuresAndReturnsADefault)
{
	FTestTransform Transform;
	FTestEvent::FDelegate Event;
	// 0 is the default int32, not the argument passed in.
	EXPECT_EQ(Transform.Execute(3), 0);
	// Each ensure site reports once per process, so only "at least once" holds on repeated runs.
	EXPECT_GT(FDebug::GetEnsureFailureCount(), 0);
	EXPECT_FALSE(Event.ExecuteIfBound(1));
	Transform.BindLambda([](int32 In) { return In; });
	Transform.Unbind();
	EXPECT_FALSE(Transform.IsBound());
	// Unbind must clear the handle as well as the callback.
	EXPECT_FALSE(Transform.GetHandle().IsValid());
}

TEST(Delegate, ACallbackMayRebindTheDelegateThatRunsIt)
{
	auto Transform = std::make_unique<FTestTransform>();
	FTestTransform* Self = Transform.get();
	Transform->BindLambda([Self](int32 In) {
		// Replaces the binding while its own lambda is still running. The first call finishes with
		// the old code and returns 4; the second runs the new one and returns -4.
		Self->BindLambda([](int32 Later) { return -Later; });
		return In;
	});
	EXPECT_EQ(Transform->Execute(4), 4);
	EXPECT_EQ(Transform->Execute(4), -4);

	// Even freeing it: the running binding stays alive until the call returns.
	Transform->BindLambda([&Transform, Tag = std::string("captured")](int32 In) {
		// Tag belongs to the lambda and is read after the delegate has been freed, so its storage
		// must outlast the reset: 8 characters plus 1 gives 9.
		Transform.reset();
		return int32(Tag.size()) + In;
	});
	// Self is valid when the call starts but dangles once it returns, so only Transform is
	// examined afterwards.
	EXPECT_EQ(Self->Execute(1), 9);
	EXPECT_EQ(Transform, nullptr);
}

TEST(MulticastDelegate, CallsInOrderAndRemovesByHandleAndObject)
{
	UTestListener* Listener = NewObject<UTestListener>(nullptr, "Listener");
	UTestListener* Other = NewObject<UTestListener>();
	FPlainListener Plain;
	std::vector<std::string> Order;
	FTestEvent Event;
	EXPECT_FALSE(Event.IsBound());

	const FDelegateHandle First = Event.AddLambda([&](int32 In) { Order.push_back("lambda " + std::to_string(In)); });
	// Two different members of one object make two separate bindings, which is why
	// RemoveAll(Listener) later reports 2.
	const FDelegateHandle Second = Event.AddUObject(Listener, &UTestListener::OnEvent);
	const FDelegateHandle Third = Event.AddUObject(Listener, &UTestListener::OnOther);
	const FDelegateHandle Fourth = Event.AddRaw(&Plain, &FPlainListener::OnEvent);
	const FDelegateHandle Fifth = Event.AddUObject(Other, &UTestListener::OnEvent);
	for (const FDelegateHandle& Handle : {First, Second, Third, Fourth, Fifth})
	{
		EXPECT_TRUE(Handle.IsValid());
	}
	EXPECT_NE(First, Second);
	EXPECT_TRUE(Event.IsBound());
	EXPECT_TRUE(Event.IsBoundToObject(Listener));

	Event.Broadcast(1);
	EXPECT_EQ(Order, std::vector<std::string>{"lambda 1"});
	// Lists with several elements need the extra parentheses, because the macro would otherwise
	// split them at the comma.
	EXPECT_EQ(Listener->Calls, (std::vector<std::string>{"event 1", "other 1"}));
	EXPECT_EQ(Plain.Seen, std::vector<int32>{1});

	EXPECT_TRUE(Event.Remove(First));
	// A handle works once. Removing it again, or removing a default handle, returns false and
	// leaves the other bindings alone.
	EXPECT_FALSE(Event.Remove(First));
	EXPECT_FALSE(Event.Remove(FDelegateHandle()));
	EXPECT_EQ(Event.RemoveAll(Listener), 2);
	EXPECT_FALSE(Event.IsBoundToObject(Listener));
	Event.Broadcast(2);
	EXPECT_EQ(Order.size(), 1u);
	EXPECT_EQ(Listener->Calls.size(), 2u);
	EXPECT_EQ(Plain.Seen, (std::vector<int32>{1, 2}));
	// Other uses the same member function as Listener, so this also shows that RemoveAll matches
	// on the object, not on the function.
	EXPECT_EQ(Other->Calls, (std::vector<std::string>{"event 1", "event 2"}));

	Event.Clear();
	EXPECT_FALSE(Event.IsBound());
	Event.Broadcast(3);
	EXPECT_EQ(Plain.Seen.size(), 2u);
	Listener->ConditionalBeginDestroy();
	Other->ConditionalBeginDestroy();
}

TEST(MulticastDelegate, DeadObjectsAreSkippedAndDropped)
{
	UTestListener* Gone = NewObject<UTestListener>();
	FTestEvent Event;
	int32 Calls = 0;
	Event.AddUObject(Gone, &UTestListener::OnEvent);
	Event.AddWeakLambda(Gone, [&](int32) { ++Calls; });
	Gone->ConditionalBeginDestroy();
	// Checked before any broadcast: bindings whose object is gone do not count as bound even if
	// nothing has cleaned them up yet.
	EXPECT_FALSE(Event.IsBound());
	Event.Broadcast(1);
	EXPECT_EQ(Calls, 0);
	// A garbage object (destroy pending) is skipped already.
	UTestListener* Pending = NewObject<UTestListener>();
	Event.AddUObject(Pending, &UTestListener::OnEvent);
	Pending->MarkAsGarbage();
	Event.Broadcast(2);
	// Reading Calls is still valid here, because the object has only been marked and is not
	// destroyed until the next line.
	EXPECT_TRUE(Pending->Calls.empty());
	Pending->ConditionalBeginDestroy();
}

TEST(MulticastDelegate, DynamicBindingsAreUniquePerObjectAndMember)
{
	UTestListener* Listener = NewObject<UTestListener>();
	UTestListener* Other = NewObject<UTestListener>();
	// A dynamic binding is identified by its object and member together. The first three adds name
	// the same pair and yield one call; the same member on Other is a new pair.
	FTestDynamicEvent OnResult;
	OnResult.AddDynamic(Listener, &UTestListener::OnResult);
	OnResult.AddDynamic(Listener, &UTestListener::OnResult);
	OnResult.AddUniqueDynamic(Listener, &UTestListener::OnResult);
	OnResult.AddDynamic(Other, &UTestListener::OnResult);
	EXPECT_TRUE(OnResult.IsAlreadyBound(Listener, &UTestListener::OnResult));
	EXPECT_FALSE(OnResult.IsAlreadyBound(Listener, &UTestListener::OnSignal));

	OnResult.Broadcast(true, "done");
	EXPECT_EQ(Listener->Calls, std::vector<std::string>{"ok done"});
	EXPECT_EQ(Other->Calls, std::vector<std::string>{"ok done"});

	OnResult.RemoveDynamic(Listener, &UTestListener::OnResult);
	EXPECT_FALSE(OnResult.IsAlreadyBound(Listener, &UTestListener::OnResult));
	OnResult.Broadcast(false, "again");
	EXPECT_EQ(Listener->Calls.size(), 1u);
	EXPECT_EQ(Other->Calls, (std::vector<std::string>{"ok done", "fail again"}));

	// After the object is gone the pair may be bound afresh by a new object at any address.
	Other->ConditionalBeginDestroy();
	// The Listener pair was removed by hand and Other has been destroyed, so nothing callable is
	// left.
	EXPECT_FALSE(OnResult.IsBound());

	FTestNine Nine;
	int32 Sum = 0;
	// The first eight arguments add up to 36 and the string contributes its length of 4, hence 40.
	Nine.AddLambda([&](int32 A, int32 B, int32 C, int32 D, int32 E, int32 F, int32 G, int32 H, const std::string& I) {
		Sum = A + B + C + D + E + F + G + H + int32(I.size());
	});
	Nine.Broadcast(1, 2, 3, 4, 5, 6, 7, 8, "nine");
	EXPECT_EQ(Sum, 40);
	Listener->ConditionalBeginDestroy();
}

// Each case changes the delegate from inside the second of three bindings during one broadcast.
TEST(MulticastDelegate, ChangesDuringABroadcastAreSafe)
{
	enum class EChange
	{
		RemoveLater,
		RemoveSelf,
		AddNew,
		Clear,
		DestroyLaterObject,
		DeleteDelegate,
	};
	// The two lists hold the calls expected from the broadcast in which the change happens and
	// from the one after it.
	struct FCase
	{
		EChange Change;
		std::vector<std::string> FirstBroadcast;
		std::vector<std::string> SecondBroadcast;
	};
	// Bindings removed, cleared or orphaned midway are skipped at once, while an added one waits
	// for the next broadcast. Deleting the delegate differs from clearing it: the running
	// broadcast still reaches "c".
	const FCase Cases[] = {
		{EChange::RemoveLater, {"a", "b"}, {"a", "b"}},
		{EChange::RemoveSelf, {"a", "b", "c"}, {"a", "c"}},
		{EChange::AddNew, {"a", "b", "c"}, {"a", "b", "c", "new"}},
		{EChange::Clear, {"a", "b"}, {}},
		{EChange::DestroyLaterObject, {"a", "b"}, {"a", "b"}},
		{EChange::DeleteDelegate, {"a", "b", "c"}, {}},
	};
	for (const FCase& Case : Cases)
	{
		std::vector<std::string> Calls;
		auto Event = std::make_unique<FTestEvent>();
		UTestListener* LaterObject = NewObject<UTestListener>();
		// After the destroy case LaterObject dangles, so the cleanup at the end of the loop asks
		// this weak pointer whether anything is left to destroy.
		TWeakObjectPtr<UTestListener> WeakLater(LaterObject);
		FDelegateHandle LaterHandle;
		FDelegateHandle SelfHandle;
		// Limits each case to one change. The second binding usually runs again in the next
		// broadcast, where the destroy case would otherwise use LaterObject after its end.
		bool bChanged = false;

		Event->AddLambda([&](int32) { Calls.push_back("a"); });
		// The handles are captured by reference because they are assigned only after the lambdas
		// have been created. Raw is a copied pointer to the delegate, which lets the callback
		// reach it without going through the owning pointer.
		SelfHandle = Event->AddLambda([&, Raw = Event.get()](int32) {
			Calls.push_back("b");
			if (bChanged)
			{
				return;
			}
			bChanged = true;
			switch (Case.Change)
			{
			case EChange::RemoveLater: Raw->Remove(LaterHandle); break;
			case EChange::RemoveSelf: Raw->Remove(SelfHandle); break;
			case EChange::AddNew: Raw->AddLambda([&](int32) { Calls.push_back("new"); }); break;
			case EChange::Clear: Raw->Clear(); break;
			case EChange::DestroyLaterObject: LaterObject->ConditionalBeginDestroy(); break;
			case EChange::DeleteDelegate: Event.reset(); break;
			}
		});
		LaterHandle = Event->AddWeakLambda(LaterObject, [&](int32) { Calls.push_back("c"); });

		Event->Broadcast(1);
		EXPECT_EQ(Calls, Case.FirstBroadcast) << int(Case.Change);
		Calls.clear();
		// Event is null after the delete case, whose second list is therefore empty.
		if (Event)
		{
			Event->Broadcast(2);
		}
		EXPECT_EQ(Calls, Case.SecondBroadcast) << int(Case.Change);
		if (UTestListener* StillThere = WeakLater.Get())
		{
			StillThere->ConditionalBeginDestroy();
		}
	}
}

TEST(MulticastDelegate, AddingOneDelegateTwiceGivesTwoRemovableBindings)
{
	FTestSignal Signal;
	int32 Calls = 0;
	const FTestSignal::FDelegate Single = FTestSignal::FDelegate::CreateLambda([&] { ++Calls; });
	const FDelegateHandle First = Signal.Add(Single);
	const FDelegateHandle Second = Signal.Add(Single);
	// The handle belongs to the binding made by Add, not to the delegate passed in, so either copy
	// can be removed alone.
	EXPECT_NE(First, Second);
	// Adding an unbound delegate creates no binding, which the invalid handle reports.
	EXPECT_FALSE(Signal.Add(FTestSignal::FDelegate()).IsValid());
	Signal.Broadcast();
	EXPECT_EQ(Calls, 2);
	EXPECT_TRUE(Signal.Remove(First));
	Signal.Broadcast();
	// Two calls came from the first broadcast and one from the second, after First was removed.
	EXPECT_EQ(Calls, 3);
}

TEST(MulticastDelegate, CopiesHaveTheirOwnBindings)
{
	FTestSignal Original;
	int32 Calls = 0;
	const FDelegateHandle Handle = Original.AddLambda([&] { ++Calls; });
	FTestSignal Copy = Original;
	// The copied binding keeps its handle value, so Handle finds it in Copy. Removing it there
	// leaves the one in Original, which makes the single call counted below.
	EXPECT_TRUE(Copy.Remove(Handle));
	Original.Broadcast();
	Copy.Broadcast();
	EXPECT_EQ(Calls, 1);
}

// One thread broadcasts while others add and remove bindings and destroy the objects bound; run under TSan.
TEST(MulticastDelegateThreads, BroadcastWhileBindingsChangeOnOtherThreads)
{
	FTestEvent Event;
	std::atomic<int64> Calls{0};
	std::atomic<bool> bStop{false};
	constexpr int32 NumObjects = 64;
	std::vector<UTestListener*> Listeners;
	for (int32 Index = 0; Index < NumObjects; ++Index)
	{
		Listeners.push_back(NewObject<UTestListener>());
		// The lambda captures the counter but not the listener, so the count does not depend on
		// the object's memory. Each full broadcast with all objects alive adds 64.
		Event.AddWeakLambda(Listeners.back(), [&Calls](int32 In) { Calls.fetch_add(In); });
	}

	std::thread Broadcaster([&] {
		while (!bStop.load())
		{
			Event.Broadcast(1);
		}
	});
	// Destroy only once broadcasts are reaching the bound objects.
	while (Calls.load() == 0)
	{
		std::this_thread::yield();
	}
	std::thread Binder([&] {
		for (int32 Round = 0; Round < 2000; ++Round)
		{
			const FDelegateHandle Handle = Event.AddLambda([&Calls](int32 In) { Calls.fetch_add(In); });
			// Whether a broadcast catches this short-lived binding depends on timing, so the test
			// can only require a total above zero.
			Event.Remove(Handle);
		}
	});
	for (UTestListener* Listener : Listeners)
	{
		Listener->ConditionalBeginDestroy();
	}
	// Joining Binder first keeps broadcasts running through all its rounds. bStop must then be set
	// before Broadcaster is joined, or that join would never return.
	Binder.join();
	bStop = true;
	Broadcaster.join();
	// Every listener is destroyed and each of Binder's additions was removed, so no live binding
	// may remain.
	EXPECT_FALSE(Event.IsBound());
	EXPECT_GT(Calls.load(), 0);
}
