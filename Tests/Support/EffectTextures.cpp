/*
 * Gives effect tests generated textures, and installs them where the product looks for support
 * files. `writeEffectTexture` encodes the picture as PNG, asks KXProduct for the file's URL and
 * writes the bytes there.
 */
#include "Tests/Support/EffectTextures.h"

#include "Platform/Core/KXImageAccess.h"
#include "Platform/Document/KXImageFormat.h"
#include "Platform/Foundation/CFURL.h"

#include <QFile>

KXImagePtr makeSkyPicture(int width, int height, float blue)
{
    const KXImagePtr pixels = KXImageMake({0, 0, width, height}, 8, 3);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // Integer division makes cells of 3 by 3 pixels: x = 2 in the first row gets 0 and x =
            // 3 gets 0.15. Red stays below 0.1 + 0.6 + 0.15 = 0.85, so nothing clips.
            const float stripe = (x / 3 + y / 3) % 2 ? 0.15f : 0;
            KXImageSetPixel(
                pixels, x, y,
                {0.1f + 0.6f * float(x) / float(width) + stripe, 0.3f + 0.5f * float(y) / float(height), blue, 1});
        }
    }
    return pixels;
}

bool writeEffectTexture(KXProductSupportType type, CFStringRef category, CFStringRef name, const __KXImage* pixels,
                        bool user)
{
    CFDataRef encoded = nullptr;
    if (KXImageFormatSaveImageToData(pixels, kKXImageFormatPNG, &encoded) != kKXNoError)
        return false;
    const CFDataPtr bytes = CFDataPtr::adopt(encoded);
    CFURLRef url = nullptr;
    if (KXProductGetSupportFileUrlCopy(KXProductGetProduct(kKXProductPriskEffects), user, type, category, name, true,
                                       &url)
        != kKXNoError)
        return false;
    const CFURLPtr file = CFURLPtr::adopt(url);
    QFile out(file->path());
    // A short write counts as a failure too.
    return out.open(QIODevice::WriteOnly)
        && out.write(reinterpret_cast<const char*>(bytes->bytes()), bytes->length()) == bytes->length();
}
