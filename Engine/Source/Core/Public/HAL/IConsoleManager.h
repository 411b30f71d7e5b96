// Console variables and commands: registered by name (case-insensitive) with help text and a default, backed by
// their own storage (TAutoConsoleVariable) or an existing global (FAutoConsoleVariableRef), settable from text
// ("--cvar name=value"), with an on-changed callback. Registration happens from static initialisers; reads and
// sets are thread-safe, callbacks run on the setting thread.
#pragma once

#include "CoreTypes.h"

#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

enum EConsoleVariableFlags : uint32
{
	ECVF_FlagMask = 0x0000ffff,
	ECVF_Default = 0x0,
	ECVF_Cheat = 0x1,
	ECVF_ReadOnly = 0x4,
	ECVF_Unregistered = 0x8,
	ECVF_RenderThreadSafe = 0x20,
	ECVF_Scalability = 0x40,
	ECVF_ScalabilityGroup = 0x80,

	// Who set the value last; a lower setter cannot override a higher one.
	ECVF_SetByMask = 0xff000000,
	ECVF_SetByConstructor = 0x00000000,
	ECVF_SetByScalability = 0x01000000,
	ECVF_SetByGameSetting = 0x02000000,
	ECVF_SetByProjectSetting = 0x03000000,
	ECVF_SetBySystemSettingsIni = 0x04000000,
	ECVF_SetByDeviceProfile = 0x05000000,
	ECVF_SetByGameOverride = 0x06000000,
	ECVF_SetByConsoleVariablesIni = 0x07000000,
	ECVF_SetByCommandline = 0x08000000,
	ECVF_SetByCode = 0x09000000,
	ECVF_SetByConsole = 0x0A000000,
};

class IConsoleVariable;

// The delegate shapes callers bind console callbacks with, as plain function wrappers.
template <typename... ArgTypes>
class TConsoleDelegate
{
public:
	using FFunction = std::function<void(ArgTypes...)>;
	TConsoleDelegate() = default;
	explicit TConsoleDelegate(FFunction InFunction) : Function(std::move(InFunction)) {}
	template <typename LambdaType>
	static TConsoleDelegate CreateLambda(LambdaType&& Lambda)
	{
		return TConsoleDelegate(FFunction(std::forward<LambdaType>(Lambda)));
	}
	static TConsoleDelegate CreateStatic(void (*Function)(ArgTypes...)) { return TConsoleDelegate(FFunction(Function)); }
	template <typename ObjectType>
	static TConsoleDelegate CreateRaw(ObjectType* Object, void (ObjectType::*Method)(ArgTypes...))
	{
		return TConsoleDelegate([Object, Method](ArgTypes... Args) { (Object->*Method)(Args...); });
	}
	bool IsBound() const { return static_cast<bool>(Function); }
	void ExecuteIfBound(ArgTypes... Args) const
	{
		if (Function)
		{
			Function(Args...);
		}
	}
	void Unbind() { Function = nullptr; }

private:
	FFunction Function;
};

using FConsoleVariableDelegate = TConsoleDelegate<IConsoleVariable*>;
using FConsoleCommandDelegate = TConsoleDelegate<>;
using FConsoleCommandWithArgsDelegate = TConsoleDelegate<const std::vector<std::string>&>;

class IConsoleObject
{
public:
	virtual ~IConsoleObject() = default;
	virtual const std::string& GetName() const = 0;
	virtual const std::string& GetHelp() const = 0;
	virtual uint32 GetFlags() const = 0;
	virtual IConsoleVariable* AsVariable() { return nullptr; }
	virtual class IConsoleCommand* AsCommand() { return nullptr; }
};

class IConsoleVariable : public IConsoleObject
{
public:
	// Parses Value for the variable's type (ints and floats: leading number, else 0; bools: true/false/yes/no/on/off
	// or a number). Ignored when SetBy ranks below the last setter. Runs the on-changed callback when applied.
	virtual void Set(const char* Value, EConsoleVariableFlags SetBy = ECVF_SetByCode) = 0;
	void Set(const std::string& Value, EConsoleVariableFlags SetBy = ECVF_SetByCode) { Set(Value.c_str(), SetBy); }
	void Set(int32 Value, EConsoleVariableFlags SetBy = ECVF_SetByCode) { Set(std::to_string(Value).c_str(), SetBy); }
	void Set(float Value, EConsoleVariableFlags SetBy = ECVF_SetByCode);
	void Set(bool Value, EConsoleVariableFlags SetBy = ECVF_SetByCode) { Set(Value ? "true" : "false", SetBy); }

	virtual int32 GetInt() const = 0;
	virtual float GetFloat() const = 0;
	virtual bool GetBool() const = 0;
	// Ints in decimal, floats as "1.5", bools as "true"/"false".
	virtual std::string GetString() const = 0;
	virtual EConsoleVariableFlags GetSetBy() const = 0;
	virtual void SetOnChangedCallback(const FConsoleVariableDelegate& Callback) = 0;
	IConsoleVariable* AsVariable() override { return this; }
};

class IConsoleCommand : public IConsoleObject
{
public:
	virtual void Execute(const std::vector<std::string>& Args) = 0;
	IConsoleCommand* AsCommand() override { return this; }
};

class IConsoleManager
{
public:
	static IConsoleManager& Get();
	virtual ~IConsoleManager() = default;

	virtual IConsoleVariable* RegisterConsoleVariable(const char* Name, int32 DefaultValue, const char* Help,
		uint32 Flags = ECVF_Default) = 0;
	virtual IConsoleVariable* RegisterConsoleVariable(const char* Name, float DefaultValue, const char* Help,
		uint32 Flags = ECVF_Default) = 0;
	virtual IConsoleVariable* RegisterConsoleVariable(const char* Name, bool DefaultValue, const char* Help,
		uint32 Flags = ECVF_Default) = 0;
	virtual IConsoleVariable* RegisterConsoleVariable(const char* Name, const std::string& DefaultValue, const char* Help,
		uint32 Flags = ECVF_Default) = 0;
	IConsoleVariable* RegisterConsoleVariable(const char* Name, const char* DefaultValue, const char* Help, uint32 Flags = ECVF_Default)
	{
		return RegisterConsoleVariable(Name, std::string(DefaultValue), Help, Flags);
	}
	// The variable lives in RefValue; it must outlive the registration.
	virtual IConsoleVariable* RegisterConsoleVariableRef(const char* Name, int32& RefValue, const char* Help,
		uint32 Flags = ECVF_Default) = 0;
	virtual IConsoleVariable* RegisterConsoleVariableRef(const char* Name, float& RefValue, const char* Help,
		uint32 Flags = ECVF_Default) = 0;
	virtual IConsoleVariable* RegisterConsoleVariableRef(const char* Name, bool& RefValue, const char* Help,
		uint32 Flags = ECVF_Default) = 0;
	virtual IConsoleVariable* RegisterConsoleVariableRef(const char* Name, std::string& RefValue, const char* Help,
		uint32 Flags = ECVF_Default) = 0;
	virtual IConsoleCommand* RegisterConsoleCommand(const char* Name, const char* Help, const FConsoleCommandWithArgsDelegate& Command,
		uint32 Flags = ECVF_Default) = 0;
	virtual void UnregisterConsoleObject(IConsoleObject* Object) = 0;

	// Case-insensitive; null when absent.
	virtual IConsoleVariable* FindConsoleVariable(std::string_view Name) const = 0;
	virtual IConsoleObject* FindConsoleObject(std::string_view Name) const = 0;
	virtual void ForEachConsoleObject(const std::function<void(const std::string& Name, IConsoleObject* Object)>& Visitor) const = 0;

	// "name=value" (the --cvar form; blanks around both trimmed). True when a registered variable took it. An
	// unknown name is kept and applied when a variable of that name registers later; false is returned for it.
	virtual bool SetFromNameValue(std::string_view NameEqualsValue, EConsoleVariableFlags SetBy = ECVF_SetByCommandline) = 0;
	// A console line: "command arg arg" runs a command; "variable value" sets it; "variable" alone logs its value.
	// False when nothing of that name exists.
	virtual bool ProcessUserConsoleInput(std::string_view Input) = 0;
};

// A console variable with its own storage, registered for the lifetime of this object.
template <typename T>
class TAutoConsoleVariable
{
	static_assert(std::is_same_v<T, int32> || std::is_same_v<T, float> || std::is_same_v<T, bool> || std::is_same_v<T, std::string>);

public:
	TAutoConsoleVariable(const char* Name, const T& DefaultValue, const char* Help, uint32 Flags = ECVF_Default)
		: Variable(IConsoleManager::Get().RegisterConsoleVariable(Name, DefaultValue, Help, Flags))
	{
	}
	TAutoConsoleVariable(const char* Name, const T& DefaultValue, const char* Help, const FConsoleVariableDelegate& Callback,
		uint32 Flags = ECVF_Default)
		: TAutoConsoleVariable(Name, DefaultValue, Help, Flags)
	{
		Variable->SetOnChangedCallback(Callback);
	}
	~TAutoConsoleVariable() { IConsoleManager::Get().UnregisterConsoleObject(Variable); }
	TAutoConsoleVariable(const TAutoConsoleVariable&) = delete;
	TAutoConsoleVariable& operator=(const TAutoConsoleVariable&) = delete;

	T GetValueOnGameThread() const { return Get(); }
	T GetValueOnRenderThread() const { return Get(); }
	T GetValueOnAnyThread(bool /*bForceGameThread*/ = false) const { return Get(); }
	IConsoleVariable* AsVariable() const { return Variable; }
	IConsoleVariable* operator->() const { return Variable; }

private:
	T Get() const
	{
		if constexpr (std::is_same_v<T, int32>)
		{
			return Variable->GetInt();
		}
		else if constexpr (std::is_same_v<T, float>)
		{
			return Variable->GetFloat();
		}
		else if constexpr (std::is_same_v<T, bool>)
		{
			return Variable->GetBool();
		}
		else
		{
			return Variable->GetString();
		}
	}

	IConsoleVariable* Variable;
};

// Registers an existing global as a console variable for the lifetime of this object.
class FAutoConsoleVariableRef
{
public:
	template <typename T>
	FAutoConsoleVariableRef(const char* Name, T& RefValue, const char* Help, uint32 Flags = ECVF_Default)
		: Variable(IConsoleManager::Get().RegisterConsoleVariableRef(Name, RefValue, Help, Flags))
	{
	}
	template <typename T>
	FAutoConsoleVariableRef(const char* Name, T& RefValue, const char* Help, const FConsoleVariableDelegate& Callback,
		uint32 Flags = ECVF_Default)
		: FAutoConsoleVariableRef(Name, RefValue, Help, Flags)
	{
		Variable->SetOnChangedCallback(Callback);
	}
	~FAutoConsoleVariableRef() { IConsoleManager::Get().UnregisterConsoleObject(Variable); }
	FAutoConsoleVariableRef(const FAutoConsoleVariableRef&) = delete;
	FAutoConsoleVariableRef& operator=(const FAutoConsoleVariableRef&) = delete;

	IConsoleVariable* AsVariable() const { return Variable; }
	IConsoleVariable* operator->() const { return Variable; }

private:
	IConsoleVariable* Variable;
};

// A console command registered for the lifetime of this object.
class FAutoConsoleCommand
{
public:
	FAutoConsoleCommand(const char* Name, const char* Help, const FConsoleCommandWithArgsDelegate& Command, uint32 Flags = ECVF_Default)
		: Object(IConsoleManager::Get().RegisterConsoleCommand(Name, Help, Command, Flags))
	{
	}
	FAutoConsoleCommand(const char* Name, const char* Help, const FConsoleCommandDelegate& Command, uint32 Flags = ECVF_Default)
		: FAutoConsoleCommand(Name, Help,
			  FConsoleCommandWithArgsDelegate::CreateLambda([Command](const std::vector<std::string>&) { Command.ExecuteIfBound(); }),
			  Flags)
	{
	}
	~FAutoConsoleCommand() { IConsoleManager::Get().UnregisterConsoleObject(Object); }
	FAutoConsoleCommand(const FAutoConsoleCommand&) = delete;
	FAutoConsoleCommand& operator=(const FAutoConsoleCommand&) = delete;

private:
	IConsoleCommand* Object;
};
