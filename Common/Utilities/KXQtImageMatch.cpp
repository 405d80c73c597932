#include "Common/Utilities/KXQtImageMatch.h"

#include "Common/Utilities/KXQtPath.h"
#include "Platform/Core/KXErrors.h"

#include <QImage>

int KXQtImageMatch::match(const KXQtPath& rawFile, const QImage& reference, int, KXRAWPARAMETERS* parameters)
{
    KX_REQUIRE(!rawFile.isEmpty() && !reference.isNull() && parameters, kKXErrBadParam);
    return KX_NOT_BUILT("ImageMatch");
}
