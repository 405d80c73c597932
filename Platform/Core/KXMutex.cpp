/*
 * Wraps a mutex and a condition variable in plain functions, where locking, unlocking or waiting
 * with a null mutex does nothing.
 */
#include "Platform/Core/KXMutex.h"

__KXMutex* KXMutexCreate()
{
    return new __KXMutex;
}

void KXMutexRelease(__KXMutex* mutex)
{
    KXAdoptC(mutex).reset();
}

void KXMutexLock(__KXMutex* mutex)
{
    if (mutex)
        mutex->mutex.lock();
}

void KXMutexUnlock(__KXMutex* mutex)
{
    if (mutex)
        mutex->mutex.unlock();
}

__KXCondition* KXConditionCreate()
{
    return new __KXCondition;
}

void KXConditionRelease(__KXCondition* condition)
{
    KXAdoptC(condition).reset();
}

void KXConditionWait(__KXCondition* condition, __KXMutex* mutex)
{
    // The caller must hold the mutex, which is released during the wait and held again afterwards.
    // Wake-ups can be spurious, so callers must recheck their condition.
    if (mutex)
        condition->condition.wait(mutex->mutex);
}

void KXConditionSignal(__KXCondition* condition)
{
    condition->condition.notify_all();
}
