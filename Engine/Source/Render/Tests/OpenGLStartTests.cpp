// An OpenGL start that fails (no EGL driver, no 4.5 context) returns false with the reason, leaves no backend
// running and releases only what it made, so the caller can start the Null backend. Each case runs in a fresh
// process: the EGL driver is chosen once per process, from the environment.

#include "DynamicRHI.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <ostream>
#include <string>

namespace
{
struct FFailedStartCase
{
	const char* Name;
	const char* Variable;
	const char* Value;
	// A regular expression the reason must match.
	const char* Reason;
};

void PrintTo(const FFailedStartCase& Case, std::ostream* Out)
{
	*Out << Case.Name;
}

// In the child: fails a GL start, checks what is left, falls back to Null and exits 0 only when all of it held.
[[noreturn]] void StartThenFallBack()
{
	FRHIInitOptions Options;
	Options.Backend = ERHIBackend::OpenGL;
	Options.bDebugContext = true;
	std::string Error;
	const bool bStarted = RHIInit(Options, Error);
	std::fprintf(stderr, "reason: %s\n", Error.c_str());
	if (bStarted || Error.empty() || GDynamicRHI != nullptr)
	{
		std::exit(1);
	}
	Options.Backend = ERHIBackend::Null;
	if (!RHIInit(Options, Error) || GDynamicRHI->GetBackend() != ERHIBackend::Null)
	{
		std::exit(2);
	}
	RHIExit();
	std::exit(0);
}

class OpenGLStartTests : public ::testing::TestWithParam<FFailedStartCase>
{
};
} // namespace

TEST_P(OpenGLStartTests, AFailedStartReportsWhyAndLeavesNothingRunning)
{
	// Threadsafe runs the case in a re-executed test binary, which has loaded no EGL driver yet.
	GTEST_FLAG_SET(death_test_style, "threadsafe");
	const FFailedStartCase& Case = GetParam();
	setenv(Case.Variable, Case.Value, 1);
	EXPECT_EXIT(StartThenFallBack(), ::testing::ExitedWithCode(0), std::string("reason: OpenGL backend could not start: ") + Case.Reason);
	unsetenv(Case.Variable);
}

INSTANTIATE_TEST_SUITE_P(Causes, OpenGLStartTests,
	::testing::Values(FFailedStartCase{"NoEGLDriver", "__EGL_VENDOR_LIBRARY_FILENAMES", "/nonexistent/egl_vendor.json", "no EGL display"},
		FFailedStartCase{"NoCoreContext", "MESA_GL_VERSION_OVERRIDE", "3.3", "no OpenGL 4.5 core context"}),
	[](const ::testing::TestParamInfo<FFailedStartCase>& Info) { return std::string(Info.param.Name); });
