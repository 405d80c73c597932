/*
 * One template checks both string types, and new uuids come from the Qt string helper's unique id.
 */
#include "Common/KXServices/NDService/KXNDUuid.h"

#include "Common/Utilities/KXQtStringUtils.h"

namespace {

template <class Text>
bool hasUuidForm(const Text& text)
{
    if (text.size() != 36)
        return false;
    for (int i = 0; i < 36; ++i) {
        const auto c = text[i];
        const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        // At index 8, 13, 18 and 23 only a dash passes; elsewhere only a hexadecimal digit of
        // either case does.
        if (dash ? c != '-' : !((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')))
            return false;
    }
    return true;
}

} // namespace

bool KXNDIsValidUuid(const std::string& uuid)
{
    return hasUuidForm(uuid);
}

bool KXNDIsValidUuid(const QString& uuid)
{
    return hasUuidForm(uuid.toStdU16String());
}

std::string KXNDCreateUuid()
{
    return KXQtStringUtils::createUniqueID().toStdString();
}
