/*
 * Keeps a process-wide registry of named console variables and commands and routes text settings
 * into them. Registration creates an object that the registry owns and hands back a raw pointer; a
 * repeated name raises a count instead, which unregistering brings down. A variable holds a typed
 * value, or writes into a caller's global, and takes a new one only from a source of at least the
 * priority of the last. Values that arrive before their variable wait in a pending table until
 * registration. Registry and variables lock separately, and callbacks, commands and visitors run
 * after those locks are released.
 */
#include "HAL/IConsoleManager.h"

#include "Logging/LogMacros.h"
#include "Misc/StringUtils.h"

#include <fmt/format.h>

#include <memory>
#include <optional>
#include <unordered_map>

DEFINE_LOG_CATEGORY_STATIC(LogConsoleManager, Log, All);

void IConsoleVariable::Set(float Value, EConsoleVariableFlags SetBy)
{
	// Shortest text that reads back as the same float.
	Set(fmt::format("{}", Value).c_str(), SetBy);
}

namespace
{
uint32 SetByPriority(uint32 Flags)
{
	// Other flag bits are masked off, so two sources can be compared as plain numbers.
	return Flags & ECVF_SetByMask;
}

template <typename T>
T ParseValue(const char* Text)
{
	// A null Text becomes an empty view, because building a string_view from a null pointer is
	// undefined.
	const std::string_view View = Text ? std::string_view(Text) : std::string_view();
	if constexpr (std::is_same_v<T, int32>)
	{
		return FStringUtils::Atoi(View);
	}
	else if constexpr (std::is_same_v<T, float>)
	{
		return FStringUtils::Atof(View);
	}
	else if constexpr (std::is_same_v<T, bool>)
	{
		return FStringUtils::ToBool(View);
	}
	else
	{
		return std::string(View);
	}
}

template <typename T>
class FConsoleVariable final : public IConsoleVariable
{
public:
	// Source bits are stripped from the flags because the current source lives in LastSetBy. With
	// InRef, Value points at the caller's global, which must outlive this object; Storage then
	// only holds an unused copy.
	FConsoleVariable(std::string InName, std::string InHelp, uint32 InFlags, T* InRef, const T& DefaultValue)
		: Name(std::move(InName)), Help(std::move(InHelp)), Flags(InFlags & ~ECVF_SetByMask), Storage(DefaultValue),
		  Value(InRef ? InRef : &Storage)
	{
	}

	const std::string& GetName() const override { return Name; }
	const std::string& GetHelp() const override { return Help; }
	uint32 GetFlags() const override { return Flags; }

	// Parses and stores the text under the lock, then notifies. The callback also runs when the
	// new value equals the old one, since the two are not compared.
	void Set(const char* Text, EConsoleVariableFlags SetBy) override
	{
		FConsoleVariableDelegate Callback;
		{
			std::lock_guard Lock(Mutex);
			// Equal priority passes, so a source can overwrite its own earlier value; only a
			// strictly lower one is dropped.
			if (SetByPriority(SetBy) < SetByPriority(LastSetBy))
			{
				UE_LOG(LogConsoleManager, Verbose, "Ignored setting %s to '%s': it was set by a higher-priority source", Name,
					Text ? Text : "");
				return;
			}
			// Read-only blocks the console source alone. Other sources can still change the
			// variable if they pass the priority check above.
			if ((Flags & ECVF_ReadOnly) && SetByPriority(SetBy) == ECVF_SetByConsole)
			{
				UE_LOG(LogConsoleManager, Warning, "%s is read-only and cannot be changed from the console", Name);
				return;
			}
			*Value = ParseValue<T>(Text);
			LastSetBy = static_cast<EConsoleVariableFlags>(SetByPriority(SetBy));
			// The delegate is copied under the lock and run after it. A callback that reads this
			// variable takes the same non-recursive mutex and would deadlock if it were still
			// held.
			Callback = OnChanged;
		}
		Callback.ExecuteIfBound(this);
	}

	int32 GetInt() const override
	{
		const T Current = Read();
		if constexpr (std::is_same_v<T, std::string>)
		{
			return FStringUtils::Atoi(Current);
		}
		else if constexpr (std::is_same_v<T, float>)
		{
			return FMathTrunc(Current);
		}
		else
		{
			return static_cast<int32>(Current);
		}
	}
	float GetFloat() const override
	{
		const T Current = Read();
		if constexpr (std::is_same_v<T, std::string>)
		{
			return FStringUtils::Atof(Current);
		}
		else
		{
			return static_cast<float>(Current);
		}
	}
	bool GetBool() const override
	{
		const T Current = Read();
		if constexpr (std::is_same_v<T, std::string>)
		{
			return FStringUtils::ToBool(Current);
		}
		else
		{
			// Any non-zero number counts as true, so a float of 0.5 is true here while GetInt
			// truncates it to 0.
			return Current != T(0);
		}
	}
	std::string GetString() const override
	{
		const T Current = Read();
		if constexpr (std::is_same_v<T, std::string>)
		{
			return Current;
		}
		else if constexpr (std::is_same_v<T, bool>)
		{
			return Current ? "true" : "false";
		}
		else if constexpr (std::is_same_v<T, float>)
		{
			return FStringUtils::SanitizeFloat(Current);
		}
		else
		{
			return std::to_string(Current);
		}
	}
	EConsoleVariableFlags GetSetBy() const override
	{
		std::lock_guard Lock(Mutex);
		return LastSetBy;
	}
	// Replaces the previous callback, as there is one slot, and does not call the new one for the
	// value already set.
	void SetOnChangedCallback(const FConsoleVariableDelegate& Callback) override
	{
		std::lock_guard Lock(Mutex);
		OnChanged = Callback;
	}

private:
	// Truncates toward zero, so 2.9 gives 2 and -2.9 gives -2. The checks come first because
	// casting NaN or an out-of-range float to an integer is undefined.
	static int32 FMathTrunc(float Current)
	{
		if (!(Current == Current))
		{
			return 0;
		}
		// The limit is 2 to the power 31, because INT32_MAX itself has no exact float form. The
		// next float below it, 2147483520, still fits.
		if (Current >= 2147483648.0f)
		{
			return INT32_MAX;
		}
		if (Current <= -2147483648.0f)
		{
			return INT32_MIN;
		}
		return static_cast<int32>(Current);
	}

	// Returns a copy, so the getters convert it after the lock is released and a concurrent Set
	// cannot change a string halfway through.
	T Read() const
	{
		std::lock_guard Lock(Mutex);
		return *Value;
	}

	const std::string Name;
	const std::string Help;
	const uint32 Flags;
	mutable std::mutex Mutex;
	T Storage; // guarded by Mutex (when not a reference variable)
	T* const Value; // points at Storage or the registered global; guarded by Mutex
	EConsoleVariableFlags LastSetBy = ECVF_SetByConstructor; // guarded by Mutex
	FConsoleVariableDelegate OnChanged; // guarded by Mutex
};

// Its members are const after construction, so it needs no mutex of its own.
class FConsoleCommand final : public IConsoleCommand
{
public:
	FConsoleCommand(std::string InName, std::string InHelp, uint32 InFlags, FConsoleCommandWithArgsDelegate InCommand)
		: Name(std::move(InName)), Help(std::move(InHelp)), Flags(InFlags), Command(std::move(InCommand))
	{
	}
	const std::string& GetName() const override { return Name; }
	const std::string& GetHelp() const override { return Help; }
	uint32 GetFlags() const override { return Flags; }
	void Execute(const std::vector<std::string>& Args) override { Command.ExecuteIfBound(Args); }

private:
	const std::string Name;
	const std::string Help;
	const uint32 Flags;
	const FConsoleCommandWithArgsDelegate Command;
};

class FConsoleManager final : public IConsoleManager
{
public:
	IConsoleVariable* RegisterConsoleVariable(const char* Name, int32 DefaultValue, const char* Help, uint32 Flags) override
	{
		return AddVariable<int32>(Name, Help, Flags, nullptr, DefaultValue);
	}
	IConsoleVariable* RegisterConsoleVariable(const char* Name, float DefaultValue, const char* Help, uint32 Flags) override
	{
		return AddVariable<float>(Name, Help, Flags, nullptr, DefaultValue);
	}
	IConsoleVariable* RegisterConsoleVariable(const char* Name, bool DefaultValue, const char* Help, uint32 Flags) override
	{
		return AddVariable<bool>(Name, Help, Flags, nullptr, DefaultValue);
	}
	IConsoleVariable* RegisterConsoleVariable(const char* Name, const std::string& DefaultValue, const char* Help, uint32 Flags) override
	{
		return AddVariable<std::string>(Name, Help, Flags, nullptr, DefaultValue);
	}
	IConsoleVariable* RegisterConsoleVariableRef(const char* Name, int32& RefValue, const char* Help, uint32 Flags) override
	{
		// The global's present value serves as the default, so registering leaves it unchanged
		// unless a pending value is waiting.
		return AddVariable<int32>(Name, Help, Flags, &RefValue, RefValue);
	}
	IConsoleVariable* RegisterConsoleVariableRef(const char* Name, float& RefValue, const char* Help, uint32 Flags) override
	{
		return AddVariable<float>(Name, Help, Flags, &RefValue, RefValue);
	}
	IConsoleVariable* RegisterConsoleVariableRef(const char* Name, bool& RefValue, const char* Help, uint32 Flags) override
	{
		return AddVariable<bool>(Name, Help, Flags, &RefValue, RefValue);
	}
	IConsoleVariable* RegisterConsoleVariableRef(const char* Name, std::string& RefValue, const char* Help, uint32 Flags) override
	{
		return AddVariable<std::string>(Name, Help, Flags, &RefValue, RefValue);
	}
	IConsoleCommand* RegisterConsoleCommand(const char* Name, const char* Help, const FConsoleCommandWithArgsDelegate& Command,
		uint32 Flags) override
	{
		std::lock_guard Lock(Mutex);
		if (FEntry* Existing = FindLocked(Name))
		{
			UE_LOG(LogConsoleManager, Warning, "Console object %s registered twice; keeping the first", Name);
			// Each repeated registration needs its own unregister call before the object goes
			// away.
			++Existing->Registrations;
			return Existing->Object->AsCommand();
		}
		auto NewCommand = std::make_unique<FConsoleCommand>(Name, Help ? Help : "", Flags, Command);
		IConsoleCommand* Result = NewCommand.get();
		Objects.emplace(Name, FEntry{std::move(NewCommand), 1});
		return Result;
	}

	// Drops one registration and destroys the object when none is left: after two registrations
	// the first call leaves a count of 1, the second removes it. Object must still be alive, since
	// its name is read for the lookup.
	void UnregisterConsoleObject(IConsoleObject* Object) override
	{
		if (!Object)
		{
			return;
		}
		// Declared outside the locked block so that the object's destructor runs after the mutex
		// is released.
		std::unique_ptr<IConsoleObject> Doomed;
		{
			std::lock_guard Lock(Mutex);
			auto Found = Objects.find(Object->GetName());
			// The pointer comparison keeps a different object registered under the same name from
			// being removed.
			if (Found == Objects.end() || Found->second.Object.get() != Object)
			{
				return;
			}
			if (--Found->second.Registrations > 0)
			{
				return;
			}
			Doomed = std::move(Found->second.Object);
			Objects.erase(Found);
		}
	}

	IConsoleVariable* FindConsoleVariable(std::string_view Name) const override
	{
		IConsoleObject* Object = FindConsoleObject(Name);
		return Object ? Object->AsVariable() : nullptr;
	}
	IConsoleObject* FindConsoleObject(std::string_view Name) const override
	{
		std::lock_guard Lock(Mutex);
		auto Found = Objects.find(Name);
		// The pointer is used after the lock is released, so it is valid only until the object's
		// last registration is dropped.
		return Found == Objects.end() ? nullptr : Found->second.Object.get();
	}
	void ForEachConsoleObject(const std::function<void(const std::string&, IConsoleObject*)>& Visitor) const override
	{
		// Visiting a snapshot lets the visitor call back into the manager without deadlock.
		// Objects in it must stay registered until the loop ends. The order is that of the hash
		// map, so it is unspecified.
		std::vector<IConsoleObject*> Snapshot;
		{
			std::lock_guard Lock(Mutex);
			for (const auto& [Name, Entry] : Objects)
			{
				Snapshot.push_back(Entry.Object.get());
			}
		}
		for (IConsoleObject* Object : Snapshot)
		{
			Visitor(Object->GetName(), Object);
		}
	}

	// Returns true once a registered variable has been handed the value, even if its Set then
	// refuses it. A value put aside for later returns false.
	bool SetFromNameValue(std::string_view NameEqualsValue, EConsoleVariableFlags SetBy) override
	{
		// Only the first equals sign separates, so A=b=c sets A to b=c.
		const size_t Equals = NameEqualsValue.find('=');
		if (Equals == std::string_view::npos)
		{
			return false;
		}
		const std::string Name(FStringUtils::TrimStartAndEnd(NameEqualsValue.substr(0, Equals)));
		std::string_view Value = FStringUtils::TrimStartAndEnd(NameEqualsValue.substr(Equals + 1));
		// One pair of enclosing quotes is removed. The size check keeps a lone quote from counting
		// as both ends.
		if (Value.size() >= 2 && Value.front() == '"' && Value.back() == '"')
		{
			Value = Value.substr(1, Value.size() - 2);
		}
		if (Name.empty())
		{
			return false;
		}
		if (IConsoleVariable* Variable = FindConsoleVariable(Name))
		{
			Variable->Set(std::string(Value), SetBy);
			return true;
		}
		{
			std::lock_guard Lock(Mutex);
			// A later value for the same unregistered name replaces the earlier one, whatever
			// their sources.
			Pending[Name] = FPending{std::string(Value), SetBy};
		}
		UE_LOG(LogConsoleManager, Warning, "Console variable %s is not registered (yet); its value is kept for when it is", Name);
		return false;
	}

	// Returns true if the first word names a registered object. That says nothing about whether a
	// variable accepted the value.
	bool ProcessUserConsoleInput(std::string_view Input) override
	{
		std::vector<std::string> Tokens = FStringUtils::ParseIntoArray(FStringUtils::TrimStartAndEnd(Input), " ");
		if (Tokens.empty())
		{
			return false;
		}
		IConsoleObject* Object = FindConsoleObject(Tokens[0]);
		if (!Object)
		{
			return false;
		}
		std::vector<std::string> Args(Tokens.begin() + 1, Tokens.end());
		if (IConsoleCommand* Command = Object->AsCommand())
		{
			Command->Execute(Args);
			return true;
		}
		IConsoleVariable* Variable = Object->AsVariable();
		if (Args.empty())
		{
			UE_LOG(LogConsoleManager, Display, "%s = \"%s\"", Variable->GetName(), Variable->GetString());
		}
		else
		{
			// The remaining words are joined again, so a string value may contain spaces: Name red
			// green stores "red green".
			Variable->Set(FStringUtils::Join(Args, " "), ECVF_SetByConsole);
		}
		return true;
	}

private:
	struct FEntry
	{
		std::unique_ptr<IConsoleObject> Object;
		int32 Registrations = 0;
	};
	struct FPending
	{
		// The source is kept with the text so that the delayed Set obeys the same priority rules
		// as a direct one.
		std::string Value;
		EConsoleVariableFlags SetBy;
	};

	// The caller must hold Mutex, which is not recursive. The returned entry pointer stays valid
	// until that entry is erased.
	FEntry* FindLocked(std::string_view Name)
	{
		auto Found = Objects.find(Name);
		return Found == Objects.end() ? nullptr : &Found->second;
	}

	template <typename T>
	IConsoleVariable* AddVariable(const char* Name, const char* Help, uint32 Flags, T* Ref, const T& DefaultValue)
	{
		IConsoleVariable* Result = nullptr;
		std::optional<FPending> ToApply;
		{
			std::lock_guard Lock(Mutex);
			if (FEntry* Existing = FindLocked(Name))
			{
				UE_LOG(LogConsoleManager, Warning, "Console variable %s registered twice; keeping the first", Name);
				++Existing->Registrations;
				// The second caller gets the first object; its own default, help, flags and
				// reference are not used.
				return Existing->Object->AsVariable();
			}
			auto Variable = std::make_unique<FConsoleVariable<T>>(Name, Help ? Help : "", Flags, Ref, DefaultValue);
			// Taken before the unique_ptr is moved into the map; the move changes the owner, not
			// the object's address.
			Result = Variable.get();
			Objects.emplace(Name, FEntry{std::move(Variable), 1});
			auto PendingValue = Pending.find(std::string_view(Name));
			if (PendingValue != Pending.end())
			{
				// Moved out and erased, so a pending value is applied once and not again if the
				// name is registered anew.
				ToApply = std::move(PendingValue->second);
				Pending.erase(PendingValue);
			}
		}
		if (ToApply)
		{
			// Runs after the manager's lock is released, so the two mutexes are not nested. It
			// also runs before the caller has the pointer, so a callback installed through that
			// pointer is not told of this value.
			Result->Set(ToApply->Value, ToApply->SetBy);
		}
		return Result;
	}

	mutable std::mutex Mutex;
	// Lookups pass a string_view, so the hash and the equality must both be transparent and agree
	// on which names are equal.
	std::unordered_map<std::string, FEntry, FCaseInsensitiveHash, FCaseInsensitiveEqual> Objects; // guarded by Mutex
	std::unordered_map<std::string, FPending, FCaseInsensitiveHash, FCaseInsensitiveEqual> Pending; // guarded by Mutex
};
} // namespace

// The first call creates the manager, and C++ makes that initialisation thread-safe, so static
// initialisers elsewhere can register in any order.
IConsoleManager& IConsoleManager::Get()
{
	// Never destroyed: static console variables of other libraries unregister while the process exits.
	static FConsoleManager* Instance = new FConsoleManager();
	return *Instance;
}
