// The OpenGL backend: a 4.5 core context on EGL surfaceless (Mesa's llvmpipe headless) or on a GLFW window, GL
// entry points through libepoxy, every draw into a framebuffer object. Neutral resources get their GL objects on
// first use and are re-uploaded when their revision moves. Everything runs on the thread that called RHIInit.
//
// The files: OpenGLDynamicRHI.cpp holds the commands, OpenGLContext the context and its default objects (made on
// a platform from Platforms/: EGL or a window), OpenGLShaderCompiler the program compiling and reflection,
// OpenGLResourceCache and OpenGLResources the GL objects behind resources and their delete queue, OpenGLFormats
// the format tables.
#pragma once

#include "DynamicRHI.h"

#include <string>

// Null and OutError filled when no context can be made.
FDynamicRHI* CreateOpenGLDynamicRHI(const FRHIInitOptions& Options, std::string& OutError);
