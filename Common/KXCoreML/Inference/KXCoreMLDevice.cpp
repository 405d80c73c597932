/*
 * Turns a key string into 32 hexadecimal digits through its MD5 digest; a byte of 0x3f, for
 * example, adds 3 and then f.
 */
#include "Common/KXCoreML/Inference/KXCoreMLDevice.h"

#include "Platform/Core/KXUtils.h"

void KXCoreMLDevice::setCompileCacheKey(const std::string& key)
{
    uint8_t digest[kKXMD5Size] = {};
    KXUtilsCalculateMD5Std2(key.data(), key.size(), digest);
    constexpr char kDigits[] = "0123456789abcdef";
    compileCacheKey.clear();
    for (const uint8_t byte : digest) {
        compileCacheKey += kDigits[byte >> 4];
        compileCacheKey += kDigits[byte & 15];
    }
}
