#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

/// Asks the system to back a block that hasn't been written yet with large pages. Page faults otherwise take longer
/// than the first pass over a photo does. Only a hint: it does nothing for a small block, or without such pages.
void KXSystemPreferLargePages(void* block, size_t size);
/// A block of `size` bytes that reads as zeros and is backed by pages only where it is written, mapped for it alone
/// outside the heaps, so that it never takes memory that the heaps freed before; unmapped when the last owner lets go.
/// Null where the system can't map it.
std::shared_ptr<void> KXSystemMapBlankBlock(size_t size);
/// Maps the pages that a block of the process's own memory will be written on, as its first writes would, and leaves
/// what it holds as it is: on a new block a page fault costs more than the write. Only a hint: it does nothing where
/// the system can't.
void KXSystemMapForWriting(void* block, size_t size);
/// Gives the pages that lie wholly inside a block that the process won't read again back to the system: memory of its
/// own reads as zeros afterwards, and a mapped file as the file. It keeps a picture's peak memory down while it is
/// read in bands.
void KXSystemDiscardMemory(void* block, size_t size);
/// The size and alignment of the blocks that KXSystemMovePages moves: a large page's.
constexpr size_t kKXSystemPageBlockSize = size_t(2) << 20;
/// Moves the pages that back a block of memory of the process's own, which it won't read again, onto a block of the
/// same size that it hasn't written yet, both aligned to kKXSystemPageBlockSize: they back it as they stand, so that
/// the system neither frees them nor clears new ones, and the first block reads as zeros afterwards, as after
/// KXSystemDiscardMemory. The second block's contents are whatever the first held. False, with nothing changed, where
/// the system can't.
bool KXSystemMovePages(void* from, void* to, size_t size);
/// Gives the free memory inside the heaps back to the system, such as what many small blocks that a large load made and
/// freed again leave behind. It takes a while, as long as walking every heap does: for after a large piece of work.
void KXSystemReturnFreeMemory();
/// Whether a block that malloc has just handed out was mapped for it alone and reads as zeros, as such a block does
/// unless the heap was asked to fill new blocks. False where that can't be told, as under a sanitizer's heap.
bool KXSystemIsFreshBlock(const void* block);
/// Whether a block of `size` bytes that must read as zeros is best mapped alone (KXSystemMapBlankBlock) rather than
/// taken from the heap and cleared: where the process allocates through another heap than glibc's, for a block as
/// large as those that glibc always maps alone, until the process keeps its freed blocks (KXSystemKeepFreedBlocks).
/// Such a heap hands out blocks that can't be told fresh, so each would be cleared whole when it is made, and its
/// pages backed at once rather than as it is written; glibc's own heap does that itself, and the answer there is false.
bool KXSystemMapsBlankBlockAlone(size_t size);
/// From now on the heaps keep the large blocks that are freed, and the free memory at their tops, for the blocks asked
/// for next, instead of handing them back to the system, which maps and clears them again for the next ask. For a
/// short piece of work that makes and frees many large images, as a development on the CPU does for each band of the
/// picture: without it the system's mapping and clearing cost it a third of its time. The memory is the process's
/// until it ends or KXSystemReturnFreeMemory.
void KXSystemKeepFreedBlocks();
/// The memory that the process may still take, in bytes: what the machine has available (its free memory and the
/// caches that it can drop), or less where the process's address-space limit (`ulimit -v`) leaves less room above what
/// it has mapped, which `addressSpaceLimit` then says. Where the variable KX_PHYSICAL_MEMORY holds a number of bytes,
/// that number stands in for the machine's, so that a test can show what a machine of that size refuses.
struct KXSystemMemoryRoom {
    uint64_t bytes = 0;
    bool addressSpaceLimit = false;
};
KXSystemMemoryRoom KXSystemMemoryLeft();
