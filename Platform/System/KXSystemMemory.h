#pragma once

#include <cstddef>

/// Asks the system to back a block that hasn't been written yet with large pages. Page faults otherwise take longer
/// than the first pass over a photo does. Only a hint: it does nothing for a small block, or without such pages.
void KXSystemPreferLargePages(void* block, size_t size);
