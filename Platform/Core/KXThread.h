#pragma once

#include <cstdint>

void KXThreadSleep(uint32_t microseconds);

/// Names the calling thread for debuggers and profilers. The system may shorten the name.
void KXThreadSetCurrentThreadName(const char* name);
