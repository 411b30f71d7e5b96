/*
 * Keeps one shared call log, built on first use.
 */
#include "EngineTestHelpers.h"

std::vector<std::string>& TestLog()
{
	static std::vector<std::string> Log;
	return Log;
}
