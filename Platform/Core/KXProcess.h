#pragma once

#include "Platform/Foundation/CFBase.h"

#include <QString>

#include <functional>

// Facts about this process and its machine. Any thread may ask.

/// The processors that this process may use; at least 1.
int KXProcessGetNumProcessors();
/// The bytes of memory that this process can count on: the machine's, or its container's limit when that is lower.
int64_t KXProcessGetPhysicalMem();
/// The bytes of memory in the machine.
int64_t KXProcessGetActualPhysicalMem();
/// The bytes that can be had without swapping; -1 when that isn't known.
int64_t KXProcessGetAvailableMem();

/// The main thread is the application object's, or the process's first while there is none.
bool KXProcessGetIsMainThread();
uint64_t KXProcessGetCurrentThreadID();

/// Runs `stop` on the process's first thread when that thread ends the process, by returning from `main` or calling
/// `exit`: before any static object is destroyed and before any exit handler runs, the last one given first. Threads
/// that still work in the GPU driver, say, are ended there. Any thread may call it.
void KXProcessRunAtMainThreadExit(std::function<void()> stop);

/// The version that the host gave its application object; empty when it gave none.
QString KXProcessGetAppVersion();
/// The fourth number of that version, or 0.
int KXProcessGetBuildNumber();
/// Whether this is a developer's build, which doesn't fetch updates: the environment variable KX_LOCAL_BUILD is set.
bool KXProcessIsLocalBuild();
/// Whether files need access tokens, which is never so on this system.
bool KXProcessGetSandboxed();
bool KXProcessIsAppWinArm64();

/// Logs the title and the innermost frames of the calling thread's stack.
void KXProcessDumpStack(const char* title, int maxFrames);

/// Loads a shared library; a bare file name is searched for as the system does. The loader's message is logged.
int KXProcessLoadDylib(CFURLRef url, void** library);
/// `kKXErrNotFound` when the library has no such symbol.
int KXProcessGetDylibFunctionPointForName(void* library, const char* name, void** function);
/// As KXProcessGetDylibFunctionPointForName, into a pointer of the function's own type.
template <class Function>
int KXProcessGetDylibFunction(void* library, const char* name, Function*& function)
{
    void* found = nullptr;
    const int status = KXProcessGetDylibFunctionPointForName(library, name, &found);
    function = reinterpret_cast<Function*>(found);
    return status;
}
int KXProcessUnloadDylib(void* library);
