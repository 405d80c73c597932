#pragma once

#include <cstdint>

class KXCoreFilter;
enum class KXGPUDeviceType : uint32_t;

/// A filter lacks a picture that it draws from, such as the picture below of a blend or the mask of a mask filter.
inline constexpr int kKXErrMissingInput = 1127;

/// kKXErrMissingInput, logged with the filter's name, where the filter's GPU program samples more pictures than the
/// filter holds. Both paths draw from the same pictures, so the engine asks before either runs a filter.
int KXCoreFilterCheckInputs(const KXCoreFilter& filter, KXGPUDeviceType engine);
