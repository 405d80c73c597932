#pragma once

#include <cstddef>

/// Asks the system to back a block that hasn't been written yet with large pages. Page faults otherwise take longer
/// than the first pass over a photo does. Only a hint: it does nothing for a small block, or without such pages.
void KXSystemPreferLargePages(void* block, size_t size);
/// Gives the pages that lie wholly inside a block that the process won't read again back to the system: memory of its
/// own reads as zeros afterwards, and a mapped file as the file. It keeps a picture's peak memory down while it is
/// read in bands.
void KXSystemDiscardMemory(void* block, size_t size);
/// Gives the free memory inside the heaps back to the system, such as what many small blocks that a large load made and
/// freed again leave behind. It takes a while, as long as walking every heap does: for after a large piece of work.
void KXSystemReturnFreeMemory();
