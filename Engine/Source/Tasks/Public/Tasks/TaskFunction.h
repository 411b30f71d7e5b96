// Move-only, type-erased void() callable that carries a task body (lambdas may own move-only captures such as
// payload arrays or unique pointers). Internal to the task system's templates; not meant for other modules.
#pragma once

#include <memory>
#include <type_traits>
#include <utility>

namespace UE::Tasks::Private
{
class FTaskFunction
{
public:
	FTaskFunction() = default;

	template <typename FunctionType, typename = std::enable_if_t<!std::is_same_v<std::decay_t<FunctionType>, FTaskFunction>>>
	FTaskFunction(FunctionType&& Function)
		: Impl(std::make_unique<TModel<std::decay_t<FunctionType>>>(std::forward<FunctionType>(Function)))
	{
	}

	FTaskFunction(FTaskFunction&&) noexcept = default;
	FTaskFunction& operator=(FTaskFunction&&) noexcept = default;
	FTaskFunction(const FTaskFunction&) = delete;
	FTaskFunction& operator=(const FTaskFunction&) = delete;

	explicit operator bool() const { return Impl != nullptr; }
	void operator()() { Impl->Call(); }
	void Reset() { Impl.reset(); }

private:
	struct FConcept
	{
		virtual ~FConcept() = default;
		virtual void Call() = 0;
	};
	template <typename FunctionType>
	struct TModel final : FConcept
	{
		template <typename ArgType>
		explicit TModel(ArgType&& InFunction) : Function(std::forward<ArgType>(InFunction))
		{
		}
		void Call() override { Function(); }
		FunctionType Function;
	};

	std::unique_ptr<FConcept> Impl;
};
} // namespace UE::Tasks::Private
