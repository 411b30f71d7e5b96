/*
 * Checks the object system case by case: class lookup and inheritance, creation with outers and
 * names, destruction, casts and interface calls. A typical case builds objects with NewObject,
 * checks them, then calls ConditionalBeginDestroy on the outermost one, which takes its inners
 * along. Destruction is observed through the live-object count and the process-wide
 * FDestroyRecorder, so those tests mostly compare with a value read beforehand. The expected lists
 * of derived classes name the subclasses of UTestObject from the shared header and from here, so a
 * new subclass has to be added to them.
 */
#include "TestObjects.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace
{
// Turns classes into names in the same order, so an expectation can be a plain list of strings and
// a mismatch prints readable text.
std::vector<std::string> ClassNames(const std::vector<UClass*>& Classes)
{
	std::vector<std::string> Names;
	for (const UClass* Class : Classes)
	{
		Names.push_back(Class->GetName());
	}
	return Names;
}

// Never named anywhere but in its IMPLEMENT_CLASS: only the load-time registration can make it findable.
class UTestOnlyRegistered : public UObject
{
	GENERATED_CLASS(UTestOnlyRegistered, UObject)
};

// Destroys itself again and tries to make an inner object from inside its own BeginDestroy.
class UTestReentrant : public UTestObject
{
	GENERATED_CLASS(UTestReentrant, UTestObject)

public:
	// Static because the test reads it after the object that wrote it has been destroyed.
	static inline bool bLateInnerRefused = false;
	void BeginDestroy() override
	{
		Super::BeginDestroy();
		// Has to return without calling this hook again; otherwise the two calls would recurse
		// without end.
		ConditionalBeginDestroy();
		bLateInnerRefused = NewObject<UTestObject>(this) == nullptr;
	}
};
} // namespace
IMPLEMENT_CLASS(UTestOnlyRegistered);
IMPLEMENT_CLASS(UTestReentrant);

TEST(ClassRegistry, NamesDropThePrefixAndFollowTheParentChain)
{
	EXPECT_EQ(UObject::StaticClass()->GetName(), "Object");
	// UObject is the root, so its null super class is what ends a walk up the parent chain.
	EXPECT_EQ(UObject::StaticClass()->GetSuperClass(), nullptr);
	EXPECT_EQ(UPackage::StaticClass()->GetName(), "Package");
	EXPECT_EQ(UTestGrandChild::StaticClass()->GetName(), "TestGrandChild");
	// The registry name and the C++ name differ by the prefix alone: "TestGrandChild" plus "U"
	// gives "UTestGrandChild".
	EXPECT_EQ(UTestGrandChild::StaticClass()->GetCppName(), "UTestGrandChild");
	EXPECT_EQ(UTestGrandChild::StaticClass()->GetPrefixCPP(), "U");
	EXPECT_EQ(UTestGrandChild::StaticClass()->GetSuperClass(), UTestChild::StaticClass());
	EXPECT_EQ(UTestLocated::StaticClass()->GetName(), "TestLocated");
	EXPECT_TRUE(UTestLocated::StaticClass()->IsInterface());
	// The U side of an interface is a class like the others here, with UInterface as its parent.
	EXPECT_EQ(UTestLocated::StaticClass()->GetSuperClass(), UInterface::StaticClass());
}

TEST(ClassRegistry, FindsClassesByEitherSpellingAndRegistersAtLoad)
{
	EXPECT_EQ(UClass::FindClass("TestChild"), UTestChild::StaticClass());
	EXPECT_EQ(UClass::FindClass("UTestChild"), UTestChild::StaticClass());
	// The prefix has to be the class's own: "ATestChild" differs from a known spelling in its
	// first letter only and still finds nothing.
	EXPECT_EQ(UClass::FindClass("ATestChild"), nullptr);
	EXPECT_EQ(UClass::FindClass("NoSuchClass"), nullptr);
	EXPECT_EQ(UClass::FindClass(""), nullptr);
	// Looked up by text, since calling StaticClass() here would name the class and defeat the
	// point of the test.
	UClass* Registered = UClass::FindClass("TestOnlyRegistered");
	ASSERT_NE(Registered, nullptr);
	EXPECT_EQ(Registered->GetSuperClass(), UObject::StaticClass());
}

TEST(ClassRegistry, IsChildOfFollowsTheChain)
{
	struct FCase
	{
		UClass* Class;
		UClass* Base;
		bool bExpected;
	};
	// The first four rows climb from the class itself to the root. The rest must fail: a parent is
	// not a child of its own subclass, two unrelated classes do not match, and a null base gives
	// false.
	const FCase Cases[] = {
		{UTestGrandChild::StaticClass(), UTestGrandChild::StaticClass(), true},
		{UTestGrandChild::StaticClass(), UTestChild::StaticClass(), true},
		{UTestGrandChild::StaticClass(), UTestObject::StaticClass(), true},
		{UTestGrandChild::StaticClass(), UObject::StaticClass(), true},
		{UTestChild::StaticClass(), UTestGrandChild::StaticClass(), false},
		{UTestObject::StaticClass(), UTestAbstract::StaticClass(), false},
		{UTestObject::StaticClass(), nullptr, false},
	};
	for (const FCase& Case : Cases)
	{
		// The message names the failing row; the last row has no base, hence the null check while
		// building it.
		EXPECT_EQ(Case.Class->IsChildOf(Case.Base), Case.bExpected)
			<< Case.Class->GetName() << " / " << (Case.Base ? Case.Base->GetName() : "null");
	}
}

TEST(ClassRegistry, DerivedClassesAreSortedByNameRecursiveOrDirect)
{
	std::vector<UClass*> Derived;
	// Recursive by default: TestGrandChild is listed although its direct parent is TestChild. The
	// starting class itself is not part of the result.
	GetDerivedClasses(UTestObject::StaticClass(), Derived);
	EXPECT_EQ(ClassNames(Derived),
		(std::vector<std::string>{"TestChild", "TestGrandChild", "TestLocatedObject", "TestReentrant", "TestSlowFinish",
			"TestWithSubobject"}));

	// Derived still holds the six names from the call above. Getting exactly five back shows that
	// the vector is replaced, not appended to, and that TestGrandChild alone drops out.
	GetDerivedClasses(UTestObject::StaticClass(), Derived, /*bRecursive=*/false);
	EXPECT_EQ(ClassNames(Derived),
		(std::vector<std::string>{"TestChild", "TestLocatedObject", "TestReentrant", "TestSlowFinish", "TestWithSubobject"}));

	// A class without children must also clear the vector, which still holds five entries at this
	// point.
	GetDerivedClasses(UTestGrandChild::StaticClass(), Derived);
	EXPECT_TRUE(Derived.empty());

	const std::vector<UClass*> All = UClass::GetAllClasses();
	EXPECT_TRUE(std::is_sorted(All.begin(), All.end(), [](UClass* A, UClass* B) { return A->GetName() < B->GetName(); }));
}

TEST(ClassRegistry, AbstractClassesAreRefusedButMayHaveDefaults)
{
	// Has to exist before the first refused NewObject, or the message checked below would not be
	// captured.
	FLogCapture Capture;
	EXPECT_TRUE(UTestAbstract::StaticClass()->HasAnyClassFlags(CLASS_Abstract));
	EXPECT_FALSE(UTestAbstract::StaticClass()->CanCreateInstances());
	EXPECT_EQ(NewObject<UTestAbstract>(), nullptr);
	// UTestAbstract has a pure virtual method, so C++ cannot construct it even for a default
	// object, and null is the expected answer.
	EXPECT_EQ(UTestAbstract::StaticClass()->GetDefaultObject(), nullptr);
	EXPECT_TRUE(Capture.Contains("abstract", "LogUObjectGlobals"));

	// This class could be constructed in plain C++; the abstract registration alone makes
	// NewObject refuse it. That is why it can still have a default object, with Setting at its
	// initializer's 42.
	EXPECT_EQ(NewObject<UTestFlaggedAbstract>(), nullptr);
	EXPECT_EQ(NewObject<UTestLocated>(), nullptr);
	const UTestFlaggedAbstract* Default = GetDefault<UTestFlaggedAbstract>();
	ASSERT_NE(Default, nullptr);
	EXPECT_EQ(Default->Setting, 42);
	EXPECT_TRUE(Default->HasAnyFlags(RF_ClassDefaultObject));

	// A concrete child of an abstract class is created through the base's NewObject overload.
	UTestAbstract* Concrete = NewObject<UTestAbstract>(nullptr, UTestConcreteOfAbstract::StaticClass());
	ASSERT_NE(Concrete, nullptr);
	EXPECT_EQ(Concrete->Kind(), 1);
	// UTestObject does not derive from UTestAbstract, so the overload returns null instead of a
	// pointer of the wrong type.
	EXPECT_EQ(NewObject<UTestAbstract>(nullptr, UTestObject::StaticClass()), nullptr);
	Concrete->ConditionalBeginDestroy();
}

TEST(ClassRegistry, DefaultObjectIsMadeOnceAndIsATemplate)
{
	const UTestObject* Default = GetDefault<UTestObject>();
	ASSERT_NE(Default, nullptr);
	// Asking again, or asking through the class, must give the same pointer: the object is made
	// once and kept.
	EXPECT_EQ(Default, GetDefault<UTestObject>());
	EXPECT_EQ(Default, UTestObject::StaticClass()->GetDefaultObject());
	EXPECT_EQ(Default->GetName(), "Default__TestObject");
	EXPECT_TRUE(Default->IsTemplate());
	EXPECT_EQ(Default->GetClass(), UTestObject::StaticClass());
	EXPECT_EQ(GetMutableDefault<UTestObject>(), Default);
	// A child's default object is its own.
	EXPECT_NE(static_cast<const UObject*>(GetDefault<UTestChild>()), static_cast<const UObject*>(Default));
}

TEST(Object, ConstructorSeesItsOuterNameAndClass)
{
	UTestObject* Outer = NewObject<UTestObject>();
	UTestWithSubobject* Object = NewObject<UTestWithSubobject>(Outer, "Holder");
	ASSERT_NE(Object, nullptr);
	// These fields are filled by the constructor of the UTestObject base, so they show that outer,
	// name and class were known before any constructor body ran. The class is already the most
	// derived one, UTestWithSubobject, although a base constructor read it.
	EXPECT_EQ(Object->OuterSeenInConstructor, Outer);
	EXPECT_EQ(Object->NameSeenInConstructor, "Holder");
	EXPECT_EQ(Object->ClassSeenInConstructor, UTestWithSubobject::StaticClass());
	ASSERT_NE(Object->Sub, nullptr);
	EXPECT_EQ(Object->Sub->GetOuter(), Object);
	EXPECT_EQ(Object->Sub->GetName(), "Sub");
	EXPECT_TRUE(Object->Sub->HasAnyFlags(RF_DefaultSubObject));
	EXPECT_EQ(Object->Sub->GetTypedOuter<UTestWithSubobject>(), Object);
	// The search goes outwards and stops at the first match. Object is itself a UTestObject, so it
	// is found before Outer, which would match as well.
	EXPECT_EQ(Object->Sub->GetTypedOuter<UTestObject>(), Object);
	EXPECT_EQ(Object->Sub->GetTypedOuter<UPackage>(), GetTransientPackage());
	// Neither Outer nor the package is a UTestChild, so the search runs off the end of the chain
	// and gives null.
	EXPECT_EQ(Object->GetTypedOuter<UTestChild>(), nullptr);
	// Outer is two levels above Sub, so IsIn has to look at the whole chain and not just the
	// direct outer.
	EXPECT_TRUE(Object->Sub->IsIn(Outer));
	EXPECT_FALSE(Outer->IsIn(Object));
	// The path joins the names from the package inwards with dots, ending here in ".Holder.Sub".
	EXPECT_EQ(Object->Sub->GetPathName(), GetTransientPackage()->GetName() + "." + Outer->GetName() + ".Holder.Sub");
	EXPECT_EQ(Object->GetWorld(), nullptr);
	// Holder and Sub sit inside Outer and go with it, so they need no calls of their own.
	Outer->ConditionalBeginDestroy();
}

TEST(Object, DefaultNamesAreUniqueAndTakenNamesGetASuffix)
{
	UTestObject* Outer = NewObject<UTestObject>();
	UTestChild* First = NewObject<UTestChild>(Outer);
	UTestChild* Second = NewObject<UTestChild>(Outer);
	// rfind with position 0 matches only at the start of the string. The part after the underscore
	// is left open, so the test does not depend on what it holds.
	EXPECT_EQ(First->GetName().rfind("TestChild_", 0), 0u);
	EXPECT_NE(First->GetName(), Second->GetName());

	FLogCapture Capture;
	UTestObject* Named = NewObject<UTestObject>(Outer, "Twin");
	// A taken name does not make creation fail: the second object gets a name beginning with
	// "Twin_" and a message is logged, while the first keeps its name.
	UTestObject* Clash = NewObject<UTestObject>(Outer, "Twin");
	EXPECT_EQ(Named->GetName(), "Twin");
	EXPECT_NE(Clash->GetName(), "Twin");
	EXPECT_EQ(Clash->GetName().rfind("Twin_", 0), 0u);
	EXPECT_TRUE(Capture.Contains("already used"));
	EXPECT_EQ(FindObject<UTestObject>(Outer, "Twin"), Named);
	// The name exists but belongs to a plain UTestObject, so the lookup for UTestChild must come
	// back empty.
	EXPECT_EQ(FindObject<UTestChild>(Outer, "Twin"), nullptr);

	// The same name under another outer is fine.
	UTestObject* OtherOuter = NewObject<UTestObject>();
	EXPECT_EQ(NewObject<UTestObject>(OtherOuter, "Twin")->GetName(), "Twin");
	Outer->ConditionalBeginDestroy();
	OtherOuter->ConditionalBeginDestroy();
}

TEST(Object, ObjectsWithoutOuterBelongToTheTransientPackage)
{
	UTestObject* Object = NewObject<UTestObject>(nullptr, "Loose");
	EXPECT_EQ(Object->GetOuter(), GetTransientPackage());
	EXPECT_EQ(FindObject<UTestObject>(nullptr, "Loose"), Object);
	std::vector<UObject*> Inners;
	// Passing false leaves out nested objects. The package may hold objects from elsewhere too, so
	// the check looks for this one instead of comparing the whole list.
	GetObjectsWithOuter(GetTransientPackage(), Inners, false);
	EXPECT_NE(std::find(Inners.begin(), Inners.end(), Object), Inners.end());
	Object->ConditionalBeginDestroy();
	// Destruction also removes the name from lookup; Object is used neither here nor later, as its
	// memory may be gone.
	EXPECT_EQ(FindObject<UTestObject>(nullptr, "Loose"), nullptr);
}

TEST(Object, DestroyingAnOuterDestroysItsInnersNewestFirst)
{
	// Throws away entries left by earlier tests, so the list taken at the end holds this tree
	// alone.
	FDestroyRecorder::Get().Take();
	const int32 LiveBefore = GetNumLiveObjects();
	UTestObject* Root = NewObject<UTestObject>(nullptr, "Root");
	UTestObject* A = NewObject<UTestObject>(Root, "A");
	NewObject<UTestObject>(A, "A1");
	NewObject<UTestObject>(Root, "B");
	std::vector<UObject*> All;
	GetObjectsWithOuter(Root, All);
	// A, A1 and B: nested inners count, Root itself does not. The live count below includes Root
	// and so rises by 4.
	EXPECT_EQ(All.size(), 3u);
	EXPECT_EQ(GetNumLiveObjects(), LiveBefore + 4);

	TWeakObjectPtr<UTestObject> WeakA(A);
	Root->ConditionalBeginDestroy();
	EXPECT_FALSE(WeakA.IsValid());
	EXPECT_EQ(GetNumLiveObjects(), LiveBefore);
	// Parents begin before their children; each is finished once the objects inside it are gone.
	EXPECT_EQ(FDestroyRecorder::Get().Take(),
		(std::vector<std::string>{"Begin:Root", "Begin:B", "Finish:B", "Begin:A", "Begin:A1", "Finish:A1", "Finish:A", "Finish:Root"}));
}

TEST(Object, DestroyIsIdempotentAndSafeFromItsOwnHooks)
{
	UTestReentrant* Object = NewObject<UTestReentrant>(nullptr, "Reentrant");
	// NumFinished is a running total for the whole process, so the test works with the difference.
	const int32 FinishedBefore = FDestroyRecorder::Get().NumFinished.load();
	FLogCapture Capture;
	Object->ConditionalBeginDestroy();
	// One more and not two, although BeginDestroy of this class calls ConditionalBeginDestroy
	// again.
	EXPECT_EQ(FDestroyRecorder::Get().NumFinished.load(), FinishedBefore + 1);
	EXPECT_TRUE(UTestReentrant::bLateInnerRefused);
	EXPECT_TRUE(Capture.Contains("being destroyed"));

	// A second call while something still holds the object does nothing.
	UTestObject* Held = NewObject<UTestObject>();
	// Holds back FinishDestroy, which keeps Held readable after it has begun to be destroyed.
	TStrongObjectPtr<UTestObject> Keep(Held);
	Held->ConditionalBeginDestroy();
	EXPECT_TRUE(Held->IsBeingDestroyed());
	Held->ConditionalBeginDestroy();
	// The one extra finish is still that of the re-entrant object; Held has begun twice over but
	// is not finished.
	EXPECT_EQ(FDestroyRecorder::Get().NumFinished.load(), FinishedBefore + 1);
	// Dropping the last reference finishes Held right here, without a separate processing step.
	// Held dangles afterwards.
	Keep.Reset();
	EXPECT_EQ(FDestroyRecorder::Get().NumFinished.load(), FinishedBefore + 2);
}

TEST(Object, GarbageIsInvalidButStaysUntilDestroyed)
{
	UTestObject* Object = NewObject<UTestObject>();
	TWeakObjectPtr<UTestObject> Weak(Object);
	EXPECT_TRUE(IsValid(Object));
	EXPECT_FALSE(IsValid(nullptr));
	// Only marks the object: IsValid and the weak pointer turn it away from here on, but nothing
	// is destroyed yet.
	Object->MarkAsGarbage();
	EXPECT_FALSE(IsValid(Object));
	EXPECT_TRUE(Object->IsGarbage());
	EXPECT_EQ(Weak.Get(), nullptr);
	EXPECT_EQ(Weak.Get(/*bEvenIfGarbage=*/true), Object);
	// Pin has no garbage option here and fails, even though the memory is still there.
	EXPECT_FALSE(Weak.Pin());
	// The raw pointer can still be read at this point; 7 is the initializer's value.
	EXPECT_EQ(Object->Value, 7);
	Object->ConditionalBeginDestroy();
	// Once destroyed, the object is out of reach even for a caller who accepts garbage.
	EXPECT_EQ(Weak.Get(true), nullptr);
	EXPECT_TRUE(Weak.IsStale());
}

TEST(Object, NewObjectRefusesAnOuterThatIsBeingDestroyed)
{
	FLogCapture Capture;
	UTestObject* Outer = NewObject<UTestObject>();
	// Without this reference the destroy call below could free Outer, and the NewObject after it
	// would be handed a dangling pointer.
	TStrongObjectPtr<UTestObject> Keep(Outer);
	Outer->ConditionalBeginDestroy();
	EXPECT_EQ(NewObject<UTestObject>(Outer), nullptr);
	EXPECT_TRUE(Capture.Contains("being destroyed"));
}

TEST(Object, FinishDestroyWaitsUntilTheObjectIsReady)
{
	// The flag is static and this test leaves it true, so a repeated run in the same process needs
	// the reset.
	UTestSlowFinish::bReady = false;
	const int32 LiveBefore = GetNumLiveObjects();
	const int32 FinishedBefore = FDestroyRecorder::Get().NumFinished.load();
	UTestSlowFinish* Object = NewObject<UTestSlowFinish>();
	Object->ConditionalBeginDestroy();
	EXPECT_EQ(FDestroyRecorder::Get().NumFinished.load(), FinishedBefore);
	// The result is the number of objects still waiting: 1 while bReady is false, 0 once the
	// object could finish. The exact numbers rely on no other object waiting at the time.
	EXPECT_EQ(ProcessPendingFinishDestroy(), 1);
	EXPECT_EQ(GetNumLiveObjects(), LiveBefore + 1);
	UTestSlowFinish::bReady = true;
	EXPECT_EQ(ProcessPendingFinishDestroy(), 0);
	EXPECT_EQ(FDestroyRecorder::Get().NumFinished.load(), FinishedBefore + 1);
	EXPECT_EQ(GetNumLiveObjects(), LiveBefore);
}

TEST(Object, DirectlyConstructedObjectsStillKnowTheirClassAndInvalidateWeakPointers)
{
	TWeakObjectPtr<UTestChild> Weak;
	{
		// Lives on the stack and never passes through NewObject. The inner block ends its life
		// while Weak is still in scope.
		UTestChild Local;
		EXPECT_EQ(Local.GetClass(), UTestChild::StaticClass());
		EXPECT_TRUE(Local.IsA<UTestObject>());
		Weak = &Local;
		EXPECT_EQ(Weak.Get(), &Local);
	}
	// The destructor alone must clear the weak pointer, as ConditionalBeginDestroy was never
	// called.
	EXPECT_EQ(Weak.Get(), nullptr);
}

TEST(Object, ShutdownFreesEverythingAndStartsAfresh)
{
	// Left undestroyed on purpose, so that the shutdown has something to free.
	UTestObject* Loose = NewObject<UTestObject>();
	UTestObject* Inner = NewObject<UTestObject>(Loose);
	TWeakObjectPtr<UTestObject> WeakLoose(Loose);
	TWeakObjectPtr<UTestObject> WeakInner(Inner);
	TWeakObjectPtr<const UTestObject> WeakDefault(GetDefault<UTestObject>());
	UPackage* OldPackage = GetTransientPackage();
	TWeakObjectPtr<UPackage> WeakPackage(OldPackage);

	// From here on Loose, Inner and OldPackage dangle, which is why the checks go through weak
	// pointers.
	ShutdownUObjectSystem();
	EXPECT_FALSE(WeakLoose.IsValid());
	EXPECT_FALSE(WeakInner.IsValid());
	EXPECT_FALSE(WeakDefault.IsValid());
	EXPECT_FALSE(WeakPackage.IsValid());
	// An absolute zero, unlike the other tests: default objects, the package and whatever earlier
	// tests left behind are gone as well.
	EXPECT_EQ(GetNumLiveObjects(), 0);

	// Asking for the package or a default object after a shutdown makes it anew. Validity is
	// checked instead of a changed address, because the allocator may hand out the old one again.
	UPackage* NewPackage = GetTransientPackage();
	ASSERT_NE(NewPackage, nullptr);
	EXPECT_TRUE(IsValid(NewPackage));
	const UTestObject* NewDefault = GetDefault<UTestObject>();
	ASSERT_NE(NewDefault, nullptr);
	EXPECT_EQ(NewDefault->GetOuter(), NewPackage);
}

TEST(Cast, NullSafeDowncastsAndConstness)
{
	UTestChild* Child = NewObject<UTestChild>();
	UTestObject* Plain = NewObject<UTestObject>();
	UObject* AsObject = Child;
	// A bare nullptr has no pointee type for the template to deduce, hence the static_cast.
	EXPECT_EQ(Cast<UTestChild>(static_cast<UObject*>(nullptr)), nullptr);
	EXPECT_EQ(Cast<UTestChild>(AsObject), Child);
	EXPECT_EQ(Cast<UTestGrandChild>(AsObject), nullptr);
	EXPECT_EQ(Cast<UTestChild>(static_cast<UObject*>(Plain)), nullptr);
	EXPECT_EQ(Cast<UObject>(Child), AsObject);
	// ExactCast wants the very same class: the object is a UTestChild, so asking for its parent
	// fails where Cast would succeed.
	EXPECT_EQ(ExactCast<UTestObject>(AsObject), nullptr);
	EXPECT_EQ(ExactCast<UTestChild>(AsObject), Child);

	const UObject* ConstObject = Child;
	auto* ConstChild = Cast<UTestChild>(ConstObject);
	// Checked at compile time: casting from a const pointer must not drop the const.
	static_assert(std::is_same_v<decltype(ConstChild), const UTestChild*>);
	EXPECT_EQ(ConstChild, Child);

	EXPECT_TRUE(Child->IsA<UTestObject>());
	EXPECT_TRUE(Child->IsA(UObject::StaticClass()));
	EXPECT_FALSE(Plain->IsA<UTestChild>());
	EXPECT_FALSE(Plain->IsA(nullptr));
	EXPECT_EQ(CastChecked<UTestObject>(AsObject), Child);
	Child->ConditionalBeginDestroy();
	Plain->ConditionalBeginDestroy();
}

TEST(CastDeathTest, CastCheckedAbortsOnTheWrongType)
{
	// The threadsafe style starts the test binary again for each death check instead of running on
	// in a bare fork, which matters if other threads exist.
	GTEST_FLAG_SET(death_test_style, "threadsafe");
	UTestObject* Plain = NewObject<UTestObject>();
	UObject* AsObject = Plain;
	// The abort happens in a child process, so Plain is still alive here and is destroyed below.
	// The string is matched against the child's error output.
	EXPECT_DEATH(CastChecked<UTestChild>(AsObject), "CastChecked");
	// Null is an error for CastChecked, whereas Cast passes it through.
	EXPECT_DEATH(CastChecked<UTestChild>(static_cast<UObject*>(nullptr)), "CastChecked");
	Plain->ConditionalBeginDestroy();
}

TEST(Interface, QueriesOnImplementersNonImplementersAndNull)
{
	UTestLocatedObject* Located = NewObject<UTestLocatedObject>(nullptr, "Located");
	UTestObject* Plain = NewObject<UTestObject>();

	EXPECT_TRUE(Located->Implements<UTestLocated>());
	EXPECT_FALSE(Plain->Implements<UTestLocated>());
	EXPECT_TRUE(Located->ImplementsInterface(UTestLocated::StaticClass()));
	EXPECT_FALSE(Plain->ImplementsInterface(UTestLocated::StaticClass()));
	EXPECT_FALSE(Plain->ImplementsInterface(nullptr));
	EXPECT_TRUE(UTestLocatedObject::StaticClass()->ImplementsInterface(UTestLocated::StaticClass()));
	EXPECT_FALSE(UTestChild::StaticClass()->ImplementsInterface(UTestLocated::StaticClass()));
	// UTestObject really is a base of this class, but it is not an interface, so the answer is
	// false.
	EXPECT_FALSE(UTestLocatedObject::StaticClass()->ImplementsInterface(UTestObject::StaticClass()));

	// The interface is the second base of the object, so this cast has to find another part of the
	// object and cannot just reinterpret the pointer.
	ITestLocated* Interface = Cast<ITestLocated>(Located);
	ASSERT_NE(Interface, nullptr);
	EXPECT_EQ(Cast<ITestLocated>(Plain), nullptr);
	EXPECT_EQ(Cast<ITestLocated>(static_cast<UObject*>(nullptr)), nullptr);
	// Back from the interface side to the object.
	EXPECT_EQ(Cast<UTestLocatedObject>(Interface), Located);
	EXPECT_EQ(Cast<UObject>(Interface), static_cast<UObject*>(Located));
	// The object behind the interface is no UTestChild, so the way back is checked by class too.
	EXPECT_EQ(Cast<UTestChild>(Interface), nullptr);

	Located->ConditionalBeginDestroy();
	Plain->ConditionalBeginDestroy();
}

TEST(Interface, ExecuteHelpersAreNoOpsOnNullAndNonImplementers)
{
	UTestLocatedObject* Located = NewObject<UTestLocatedObject>(nullptr, "Caller");
	UTestObject* Plain = NewObject<UTestObject>();
	const UObject* None = nullptr;

	EXPECT_EQ(ITestLocated::Execute_GetLocation(Located), 800);
	EXPECT_EQ(ITestLocated::Execute_GetLocation(Plain), 0);
	EXPECT_EQ(ITestLocated::Execute_GetLocation(None), 0);

	// The override adds Value to the argument: 7 + 3 = 10.
	EXPECT_EQ(ITestLocated::Execute_Offset(Located, 3), 10);
	// The interface's own default would return the argument, 3. Getting 0 shows that no
	// implementation ran for Plain.
	EXPECT_EQ(ITestLocated::Execute_Offset(Plain, 3), 0);

	// The interface's default Touch would write "default", so an unchanged string proves that
	// nothing was called for Plain or None.
	std::string Out = "untouched";
	ITestLocated::Execute_Touch(Plain, Out);
	ITestLocated::Execute_Touch(None, Out);
	EXPECT_EQ(Out, "untouched");
	ITestLocated::Execute_Touch(Located, Out);
	EXPECT_EQ(Out, "touched Caller");

	// PureNative has no _Implementation method, yet its helper follows the same rule of returning
	// 0 for an object without the interface.
	EXPECT_EQ(ITestLocated::Execute_PureNative(Located), 5);
	EXPECT_EQ(ITestLocated::Execute_PureNative(Plain), 0);

	Located->ConditionalBeginDestroy();
	Plain->ConditionalBeginDestroy();
}
