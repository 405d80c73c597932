/*
 * Checks its arguments, then has an ImageMatch load the RAW file with the reference and solve for
 * the settings, turning each failure into an error code.
 */
#include "Common/Utilities/KXQtImageMatch.h"

#include "Common/Utilities/KXQtPath.h"
#include "Platform/Core/KXErrors.h"
#include "Platform/Rawlix/ImageMatch.h"

#include <QImage>

#include <cstring>

int KXQtImageMatch::match(const KXQtPath& rawFile, QImage reference, int threads, KXRAWPARAMETERS* parameters)
{
    KX_REQUIRE(!rawFile.isEmpty() && !reference.isNull() && parameters, kKXErrBadParam);
    // Cleared before loading, so a failed load doesn't leave the caller's old values.
    std::memset(static_cast<void*>(parameters), 0, sizeof(KXRAWPARAMETERS));

    ImageMatch matcher;
    matcher.threadCount = threads;
    KX_REQUIRE(matcher.load(rawFile.toString(), reference, 0), kKXErrFailed);
    KX_REQUIRE(matcher.solve(parameters, false), kKXErrFailed);
    return kKXNoError;
}
