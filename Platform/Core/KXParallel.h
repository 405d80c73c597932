#pragma once

#include <functional>

struct __KXProgress;

// Spreads work over all cores. The calling thread takes part, so calls may nest, and may come from many threads at
// once. Each call returns when its work has ended: with success, with `kKXErrCancelled` when `progress` (which may be
// null) was cancelled before all of it had begun, or with the first failure. What the work throws becomes a failure.

/// How many threads can work on one call, the caller included.
int KXParallelGetThreadCount();

/// Calls `task` once for each index in [0, count), until one returns a failure.
int KXParallelFor(int count, __KXProgress* progress, const std::function<int(int index)>& task);

/// Cuts the rows [top, bottom) into bands of at least `minimumRows` rows, and calls `band` for each.
int KXParallelRows(int top, int bottom, __KXProgress* progress, const std::function<void(int top, int bottom)>& band,
                   int minimumRows = 16);

/// While one that is `active` lives, the calls above that this thread makes do all their work on this thread. It is how
/// a caller that was given a number of threads keeps nested calls within it.
class KXParallelSerialScope {
public:
    explicit KXParallelSerialScope(bool active = true);
    ~KXParallelSerialScope();
    KXParallelSerialScope(const KXParallelSerialScope&) = delete;
    KXParallelSerialScope& operator=(const KXParallelSerialScope&) = delete;

private:
    const bool mWasSerial;
};

/// While one lives, the calls above that this thread makes, and the calls nested in their work on any thread, share at
/// most `threads` threads, this one included. A count of 1 does all the work on this thread; 0 or less sets no limit.
/// It is how a caller that was lent a number of threads stays within them.
class KXParallelLimitScope {
public:
    explicit KXParallelLimitScope(int threads);
    ~KXParallelLimitScope();
    KXParallelLimitScope(const KXParallelLimitScope&) = delete;
    KXParallelLimitScope& operator=(const KXParallelLimitScope&) = delete;

    /// The threads of one scope. `inUse` is guarded by the pool's mutex.
    struct Budget {
        int limit = 0;
        int inUse = 1; ///< The thread that made the scope.
        Budget* outer = nullptr;
    };

private:
    Budget mBudget;
};
