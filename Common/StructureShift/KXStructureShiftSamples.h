#pragma once

#include "Platform/Core/KXErrors.h"

#include <cstdint>
#include <utility>

// Structure-shift kernels are templates over the sample width of each image they read. These pick the instance from
// the bytes per sample (1 or 2) and give kKXErrBadFormat for any other width.

template <class Visit>
int KXStructureShiftWithSample(int bytes, Visit&& visit)
{
    if (bytes == 1)
        return visit(uint8_t {});
    if (bytes == 2)
        return visit(uint16_t {});
    return kKXErrBadFormat;
}

template <class Visit>
int KXStructureShiftWithSamples(int bytesA, int bytesB, Visit&& visit)
{
    return KXStructureShiftWithSample(bytesA, [&]<class A>(A a) {
        return KXStructureShiftWithSample(bytesB, [&]<class B>(B b) { return visit(a, b); });
    });
}

template <class Visit>
int KXStructureShiftWithSamples(int bytesA, int bytesB, int bytesC, Visit&& visit)
{
    return KXStructureShiftWithSample(bytesA, [&]<class A>(A a) {
        return KXStructureShiftWithSamples(bytesB, bytesC, [&]<class B, class C>(B b, C c) { return visit(a, b, c); });
    });
}

/// Runs `work`, which returns a status, and turns what the image access or a solver throws into a code, unlogged: the
/// caller logs what it passes on.
template <class Work>
int KXStructureShiftGuarded(Work&& work)
{
    try {
        return work();
    } catch (int code) {
        return code;
    } catch (...) {
        return kKXErrGeneric;
    }
}

/// Runs `work`, turning an integer thrown inside it into that code and any other exception, a failed allocation
/// included, into kKXErrGeneric. Both are logged.
template <class Work>
int KXStructureShiftCatch(Work&& work) noexcept
{
    try {
        return std::forward<Work>(work)();
    } catch (int code) {
        return KX_LOGGED(code);
    } catch (...) {
        return KX_LOGGED(kKXErrGeneric);
    }
}
