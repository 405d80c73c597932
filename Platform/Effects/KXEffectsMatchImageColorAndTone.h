#pragma once

struct __KXImage;

/// Brings the colour and tone of `image` towards those of `reference`: each colour channel of `image` is moved and
/// stretched so that, over the pixels that `mask` leaves unmarked (its first channel below one half), its mean and
/// spread equal the reference's there. The three images have one size. With no unmarked pixel, or a channel that
/// doesn't vary there, that channel is only moved. 8-bit and 16-bit images; alpha is left alone.
int KXEffectsMatchImageColorAndTone(const __KXImage* reference, const __KXImage* mask, __KXImage* image);
