#pragma once

#include <cstdint>
#include <string>

class KXCoreFilter;
class KXCoreImage;
enum class KXGPUDeviceType : uint32_t;

/// A filter lacks a picture that it draws from, such as the picture below of a blend or the mask of a mask filter.
inline constexpr int kKXErrMissingInput = 1127;

/// A filter lacks what it draws from, such as a shape, strokes, a model, a rectangle or sensor data, which
/// `KXCoreFilter::missingData` names.
inline constexpr int kKXErrMissingData = 1129;

/// kKXErrMissingData, logged with the filter's name and what it lacks, where the filter says it lacks something and
/// has something to draw (a picture of no size draws nothing, which a filter without its shape may give as a part of a
/// larger picture); then kKXErrMissingInput, logged with the filter's name, where the filter's GPU program (or
/// `requiredInputCount`) samples more pictures than the filter holds. Both paths draw from the same pictures, so the
/// engine asks before either runs a filter; a CPU render (`onCPU`) asks only for the `cpuInputCount` pictures of a
/// filter whose CPU path reads fewer.
int KXCoreFilterCheckInputs(const KXCoreFilter& filter, KXGPUDeviceType engine, bool drawsNothing = false,
                            bool onCPU = false);

/// Which picture the image's filter, or the first that it draws from, lacks, as kKXErrMissingInput's log line says
/// it: "Blend lacks the picture below (input 1)", with the input's number alone where the filter names none. Empty
/// where none lacks a picture.
std::string KXCoreFilterDescribeMissingInput(const KXCoreImage* image, KXGPUDeviceType engine);

/// The image's filter, or the first that it draws from, that lacks something (`KXCoreFilter::missingData`); null for
/// none. For an image that can't be drawn, such as one of no size, to say why.
const KXCoreFilter* KXCoreFilterFindLacking(const KXCoreImage* image);

/// kKXErrMissingData, logged as above, where `KXCoreFilterFindLacking` finds a filter; else 0.
int KXCoreFilterCheckImage(const KXCoreImage* image);
