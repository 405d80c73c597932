#pragma once

// Tone curves as lookup tables of floats from 0 to 1, whose index stands for an input from 0 to 1.

/// Resamples a curve of `count` values into `outCount` values, linearly between neighbours. A curve of one value
/// gives that value everywhere.
int KXEffectsResizeCurve(int count, const float* values, int outCount, float* out);

/// The 256-entry tables of `count` curves, each the channel's table followed by the master's: result[i] is the master
/// at channel[i]. Tables lie one after another in `channels` and `result`.
int KXEffectsConcatCurves(int count, const float* master, const float* channels, float* result);
