/*
 * Holds process-wide rendering switches, checks of sizes against the GPU texture limit, and the
 * makers of dump folders. The switches are atomics, so one thread may set them while another
 * reads, and a getter sees the current value at each call. Both dump path functions go through one
 * helper that creates the folder and returns its absolute path.
 */
#include "Common/KXCoreImage/Engine/KXCoreImageUtils.h"

#include "Common/KXCoreImage/Engine/KXCorePixelJob.h"
#include "Common/KXCoreImage/GPU/KXGPUDeviceMgr.h"
#include "Platform/Core/KXProcess.h"

#include <QDir>

#include <algorithm>
#include <atomic>

namespace {

std::atomic<bool> sThreeChannelImages = true;
std::atomic<bool> sUseBasePixelTextures = true;

/// Makes the last level of a folder below the home folder.
QString makeDumpFolder(const QString& relativePath, bool nativeSeparators)
{
    const QDir home = QDir::home();
    // QDir::mkdir makes one level only and fails when the parent is absent. The result is ignored,
    // so the path is returned whether or not the folder exists.
    home.mkdir(relativePath);
    const QString path = home.absoluteFilePath(relativePath);
    return nativeSeparators ? QDir::toNativeSeparators(path) : path;
}

} // namespace

bool KXCoreImageUtils::canUseTexture(const _KXVec3& size)
{
    // With a limit of 16384, a side of 16383 passes and one of 16384 does not.
    return std::max({size.x, size.y, size.z}) < int64_t(KXGPUDeviceMgr::maxTextureSize());
}

bool KXCoreImageUtils::canUseTexture(_KXSize size)
{
    return canUseTexture(_KXVec3 {size.width, size.height, 0});
}

bool KXCoreImageUtils::canUseTextureForR(_KXRectF rect)
{
    return std::max(rect.width, rect.height) <= float(KXGPUDeviceMgr::maxTextureSize());
}

// A null image passes, and so does one without edges, because `all_of` is true for an empty graph.
bool KXCoreImageUtils::imageCanUseGPU(KXCoreImage* image)
{
    // Every image with a filter is the `to` end of an edge.
    return !image
        || std::ranges::all_of(image->rootGraph(), [](const EDGE& edge) { return edge.to->rootFilterHasGPUPath(); });
}

bool KXCoreImageUtils::threeChannelImages()
{
    return sThreeChannelImages;
}

void KXCoreImageUtils::setThreeChannelImages(bool enabled)
{
    sThreeChannelImages = enabled;
}

bool KXCoreImageUtils::useBasePixelTextures()
{
    return KXCorePixelJob::gpuRender() && sUseBasePixelTextures;
}

void KXCoreImageUtils::setUseBasePixelTextures(bool enabled)
{
    sUseBasePixelTextures = enabled;
}

QString KXCoreImageUtils::dumpPath(bool nativeSeparators)
{
    return makeDumpFolder("+raw", nativeSeparators);
}

QString KXCoreImageUtils::dumpPath2(int frame, bool nativeSeparators)
{
    QString folder = QStringLiteral("+raw/frame%1").arg(frame);
    // On another thread frame 7 gives a name like "+raw/frame7.tid42", so threads that dump the
    // same frame write to separate folders.
    if (!KXProcessGetIsMainThread())
        folder += QStringLiteral(".tid%1").arg(KXProcessGetCurrentThreadID());
    return makeDumpFolder(folder, nativeSeparators);
}
