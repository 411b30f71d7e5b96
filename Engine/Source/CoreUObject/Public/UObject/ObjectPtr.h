// TObjectPtr<T>: the engine spelling of an object member pointer. Objects are owned by their outer here, so it
// is a plain pointer; use TWeakObjectPtr where the object may go away first.
#pragma once

template <typename T>
using TObjectPtr = T*;
