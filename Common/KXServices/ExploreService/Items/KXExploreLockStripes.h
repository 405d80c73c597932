#pragma once

#include <mutex>

/// Locks for objects that are too many and too small to carry a mutex each (a catalog of a million photos would spend
/// 40 bytes a lock on them): each object takes the lock of the stripe that its address falls in, from a fixed table.
///
/// Unrelated objects share a stripe, so a stripe may only guard a leaf: nothing else is locked while one is held, not
/// even another object's stripe. Any thread may use them.
class KXExploreLockStripes {
public:
    static std::mutex& of(const void* object);
};
