/*
 * Keeps notifies sorted by trigger time and reports those that a playback step crosses.
 * GetAnimNotifies cuts the step into windows inside the sequence, and CollectInWindow tests the
 * events against one window. Results are pointers into Notifies, so they must be used before
 * AddNotify is called again.
 */
#include "AnimSequenceBase.h"

#include <algorithm>
#include <cmath>

IMPLEMENT_CLASS(UAnimSequenceBase);
IMPLEMENT_CLASS(UAnimNotify);
IMPLEMENT_CLASS(UAnimNotifyState);

namespace
{
// A window that wraps more often than this in one query is the same as one that wraps this often: each wrap
// reports every event once, and nobody plays a sequence many times over within one step.
constexpr int32 MaxWrapsPerQuery = 16;
} // namespace

void UAnimSequenceBase::AddNotify(const FAnimNotifyEvent& Event)
{
	// upper_bound places an event after others with the same time, which keeps their insertion
	// order.
	const auto Position = std::upper_bound(Notifies.begin(), Notifies.end(), Event,
		[](const FAnimNotifyEvent& A, const FAnimNotifyEvent& B) { return A.TriggerTime < B.TriggerTime; });
	Notifies.insert(Position, Event);
}

void UAnimSequenceBase::CollectInWindow(double From, double To, bool bIncludeEnd, FAnimNotifyContext& Context) const
{
	for (const FAnimNotifyEvent& Event : Notifies)
	{
		const double T = Event.TriggerTime;
		// From is included and To normally is not, so an event on the border of two steps fires
		// once: of steps 1 to 1.5 and 1.5 to 2, the second reports an event at 1.5.
		const bool bCrossed =
			From <= To ? (T >= From && (T < To || (bIncludeEnd && T == To))) : (T <= From && (T > To || (bIncludeEnd && T == To)));
		if (bCrossed)
		{
			Context.ActiveNotifies.push_back(&Event);
		}
	}
}

void UAnimSequenceBase::GetAnimNotifies(float StartTime, float DeltaTime, bool bAllowLooping, FAnimNotifyContext& Context) const
{
	const double Length = GetPlayLength();
	if (Notifies.empty() || DeltaTime == 0.0f || !(Length > 0.0) || !std::isfinite(StartTime) || !std::isfinite(DeltaTime))
	{
		return;
	}
	const bool bForward = DeltaTime > 0.0f;
	if (!bAllowLooping)
	{
		const double From = std::clamp<double>(StartTime, 0.0, Length);
		const double Unclipped = static_cast<double>(StartTime) + DeltaTime;
		const double To = std::clamp(Unclipped, 0.0, Length);
		// With length 2, start 1.75 and step 0.5 stop at 2, and the end is then included so that
		// an event at 2 still fires.
		const bool bReachesEnd = bForward ? Unclipped >= Length : Unclipped <= 0.0;
		if (From != To || bReachesEnd)
		{
			CollectInWindow(From, To, bReachesEnd, Context);
		}
		return;
	}

	double Position = std::fmod(static_cast<double>(StartTime), Length);
	if (Position < 0.0)
	{
		Position += Length;
	}
	double Remaining = std::abs(static_cast<double>(DeltaTime));
	// With length 2, start 1.5 and step 1 check 1.5 to 2, then 0 to 0.5.
	for (int32 Wrap = 0; Wrap <= MaxWrapsPerQuery && Remaining > 0.0; ++Wrap)
	{
		if (bForward)
		{
			const double End = std::min(Position + Remaining, Length);
			CollectInWindow(Position, End, false, Context);
			Remaining -= End - Position;
			Position = 0.0;
		}
		else
		{
			const double End = std::max(Position - Remaining, 0.0);
			CollectInWindow(Position, End, false, Context);
			Remaining -= Position - End;
			Position = Length;
		}
	}
}
