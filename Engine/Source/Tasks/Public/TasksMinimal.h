// Everything of the task system: launch, game-thread queue, Async, ParallelFor.
#pragma once

#include "Async/Async.h"
#include "Async/ParallelFor.h"
#include "Async/TaskGraphInterfaces.h"
#include "Tasks/SourceLocation.h"
#include "Tasks/Task.h"
