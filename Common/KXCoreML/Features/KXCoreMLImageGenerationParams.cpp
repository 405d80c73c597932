/*
 * Decides whether a set of generation settings can be run, and empties or exchanges generation
 * results; the header builds both moves of a result on that exchange.
 */
#include "Common/KXCoreML/Features/KXCoreMLImageGenerationParams.h"

#include <utility>

namespace {

/// The outside service's keys are this long and begin with this prefix.
constexpr int kStabilityKeyLength = 51;
constexpr char kStabilityKeyPrefix[] = "sk-";

} // namespace

bool KXCoreMLImageGenerationParams::isValid() const
{
    // Settings outside the remote family pass unchecked, even the empty method 0, and a stored key
    // plays no part.
    if (generationMode() != kKXCoreMLImageGenerationModeRemote)
        return true;
    if (mGenerationID == kKXCoreMLImageGenerationCloud)
        return true;
    if (mGenerationID == kKXCoreMLImageGenerationStabilityAI)
        return mStabilityAPIKey.size() == kStabilityKeyLength
            && mStabilityAPIKey.startsWith(QLatin1String(kStabilityKeyPrefix), Qt::CaseSensitive);
    // The bare remote mode, 2, ends here: its low byte says remote, but no variant is chosen.
    return false;
}

void KXCoreMLImageGenerationResult::clear()
{
    mPixels.reset();
    mStatus = kRefused;
    mGeneratorName.clear();
    mStatusTitle.clear();
    mStatusMessage.clear();
}

void KXCoreMLImageGenerationResult::swap(KXCoreMLImageGenerationResult& other) noexcept
{
    std::swap(mStatus, other.mStatus);
    mGeneratorName.swap(other.mGeneratorName);
    mStatusTitle.swap(other.mStatusTitle);
    mStatusMessage.swap(other.mStatusMessage);
    std::swap(mPixels, other.mPixels);
}
