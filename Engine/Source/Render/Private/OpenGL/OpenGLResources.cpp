/*
 * Collects GL names from dying resources under a mutex and deletes them later, where a context is
 * current. Each entry carries its generation, because a later context may reuse the same number
 * for a live object.
 */
#include "OpenGL/OpenGLResources.h"

#include <mutex>

namespace
{
struct FPendingDelete
{
	EGLObjectKind Kind;
	GLuint Name;
	uint32 Generation;
};

struct FDeleteQueue
{
	std::mutex Mutex;
	std::vector<FPendingDelete> Items; // guarded by Mutex
};

FDeleteQueue& GetDeleteQueue()
{
	// Allocated and never freed, so resources destroyed during static destruction at exit can
	// still queue their names.
	static FDeleteQueue* Queue = new FDeleteQueue();
	return *Queue;
}
} // namespace

namespace OpenGLDeleteQueue
{
void Defer(EGLObjectKind Kind, GLuint Name, uint32 Generation)
{
	if (Name == 0)
	{
		return;
	}
	FDeleteQueue& Queue = GetDeleteQueue();
	std::lock_guard<std::mutex> Lock(Queue.Mutex);
	Queue.Items.push_back({Kind, Name, Generation});
}

void Flush(uint32 Generation)
{
	std::vector<FPendingDelete> Items;
	{
		FDeleteQueue& Queue = GetDeleteQueue();
		std::lock_guard<std::mutex> Lock(Queue.Mutex);
		// Swapping empties the queue under the lock; the GL calls then run without blocking
		// threads that call Defer.
		Items.swap(Queue.Items);
	}
	for (const FPendingDelete& Item : Items)
	{
		if (Item.Generation != Generation)
		{
			continue;
		}
		switch (Item.Kind)
		{
		case EGLObjectKind::Buffer: glDeleteBuffers(1, &Item.Name); break;
		case EGLObjectKind::Texture: glDeleteTextures(1, &Item.Name); break;
		case EGLObjectKind::VertexArray: glDeleteVertexArrays(1, &Item.Name); break;
		case EGLObjectKind::Program: glDeleteProgram(Item.Name); break;
		case EGLObjectKind::Framebuffer: glDeleteFramebuffers(1, &Item.Name); break;
		}
	}
}
} // namespace OpenGLDeleteQueue
