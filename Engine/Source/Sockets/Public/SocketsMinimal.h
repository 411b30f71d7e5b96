// Everything of the socket layer: subsystem, addresses, datagram sockets, error codes.
#pragma once

#include "IPAddress.h"
#include "SocketSubsystem.h"
#include "SocketTypes.h"
#include "Sockets.h"
