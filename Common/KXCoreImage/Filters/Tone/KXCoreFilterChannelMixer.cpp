/*
 * Mixes the colour channels through a matrix held as one parameter. Edits go through setMixture,
 * which replaces the whole matrix, and the CPU path flattens that matrix for the platform effect.
 * The default is the identity matrix, which leaves each channel as it was.
 */
#include "Common/KXCoreImage/Filters/Tone/KXCoreFilterChannelMixer.h"

#include "Common/KXCoreImage/Filters/Base/KXCoreFilterMgr.h"
#include "Platform/Effects/KXEffectsColor.h"

#include <array>

const KXFilterDefinition KXCoreFilterChannelMixer::kDefinition {
    .className = "KXCoreFilterChannelMixer",
    .displayName = "ChannelMixer",
    .name = "ChannelMixer",
    .title = "CHANNELMIXER",
    .params = {
        intParam(kKXChannelMixerChannel, "Channel", {.initial = 0, .identity = 0, .min = 0, .max = 2}),
        typedParam<QMatrix4x4>(kKXChannelMixerMixture, "Mixture", "QMatrix4x4",
                               {.initial = QMatrix4x4(), .identity = QMatrix4x4()}),
    },
    .fragment = KX_KERNEL(ChannelMixer_frag),
    .inputAtIdentity = true,
};

KX_REGISTER_FILTER(KXCoreFilterChannelMixer);

bool KXCoreFilterChannelMixer::setMixture(int row, int column, float value)
{
    QMatrix4x4 matrix = mixture();
    // The bounds come first, so that an index outside 0 to 3 returns false before the matrix is
    // read with it.
    if (row < 0 || row > 3 || column < 0 || column > 3 || matrix(row, column) == value)
        return false;
    matrix(row, column) = value;
    setParamQMatrix4x4(kKXChannelMixerMixture, matrix);
    return true;
}

std::string KXCoreFilterChannelMixer::description() const
{
    const QMatrix4x4 m = mixture();
    return describe(KXUtilsFormat("R:%.2f:%.2f:%.2f:%.2f, G:%.2f:%.2f:%.2f:%.2f, B:%.2f:%.2f:%.2f:%.2f", m(0, 0),
                                  m(0, 1), m(0, 2), m(0, 3), m(1, 0), m(1, 1), m(1, 2), m(1, 3), m(2, 0), m(2, 1),
                                  m(2, 2), m(2, 3)));
}

int KXCoreFilterChannelMixer::applyToCPUImage(__KXImage* destination, _KXRectF rect, __KXProgress*) const
{
    // Without an input or its pixels there is nothing to mix: success, with nothing written.
    if (!inputPixels())
        return kKXNoError;
    const QMatrix4x4 m = mixture();
    // QMatrix4x4 stores its elements by column, so its own data can't be passed on as rows. With a
    // row 0 of 0.5, 0.5, 0 and 0.1, a red of 0.4 and a green of 0.2 give a red of 0.4.
    std::array<float, 16> rows;
    for (int row = 0; row < 4; ++row) {
        for (int column = 0; column < 4; ++column)
            rows[row * 4 + column] = m(row, column);
    }
    const _KXRect integerRect = KXRectFToKXRectISQ(rect);
    return KX_LOGGED(KXEffectsChannelMixer(inputPixels(), destination, &integerRect, rows));
}
