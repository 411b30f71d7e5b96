// The calling thread's last socket error, kept apart from errno so that logging or other library calls between a
// failed socket call and GetLastErrorCode cannot change it. Any thread (thread-local).
#pragma once

#include "SocketTypes.h"

namespace SocketErrors
{
ESocketErrors FromErrno(int ErrorNumber);
void SetLastError(ESocketErrors Error);
// Translates errno of the call that just failed and keeps it.
void SetLastErrorFromErrno();
ESocketErrors GetLastError();
} // namespace SocketErrors
