#pragma once

#include "Common/KXCoreImage/Filters/Base/KXCoreFilter.h"
#include "Host/HostCommand.h"
#include "Platform/Core/KXColorProfile.h"

#include <vector>

// What the commands that run filters share: FILTER arguments, rendering, and reading and writing pictures. Each
// function throws a `HostError` that names what is wrong.

/// A parameter's value as the host prints it; vectors have their numbers separated by ';'.
QString hostTextOf(CFTypeRef value);
/// Sets a parameter that the filter's attributes list from "Key=Value", in the type that they give for it.
void hostSetParameter(KXCoreFilter& filter, const QString& setting);
/// A registered filter from "Class[:Key=Value,...]".
KXSharedPtrCpp<KXCoreFilter> hostMakeFilter(const QString& spec);
std::vector<KXSharedPtrCpp<KXCoreFilter>> hostMakeFilters(const QStringList& specs);
/// Feeds the image through the filters in turn.
KXSharedPtrCpp<KXCoreImage> hostApplyFilters(KXSharedPtrCpp<KXCoreImage> image,
                                             const std::vector<KXSharedPtrCpp<KXCoreFilter>>& filters);
/// Renders the whole image on the GPU, or with `cpu` on the CPU.
KXImagePtr hostRender(const KXSharedPtrCpp<KXCoreImage>& image, bool cpu, __KXProgress* progress);
/// The upright pixels of a picture file: in sRGB, or with `profile` in the file's own space, whose profile it gives.
KXImagePtr hostReadPicture(const QString& path, KXColorProfilePtr* profile = nullptr);
/// Writes upright sRGB pixels in the format of the path's extension, with `depth` bits where the format allows.
void hostWritePicture(const __KXImage* pixels, const QString& path, int depth);
