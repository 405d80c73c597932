#pragma once

// The identifiers of the modules that presets and categories belong to. Stored presets carry them, so they never
// change.

inline constexpr char kKXVeskPluginIDDevelop[] = "KXPluginDevelop";
inline constexpr char kKXVeskPluginIDLocalAdjustments[] = "KXPluginLocalAdjustments";
inline constexpr char kKXVeskPluginIDPriskEffects[] = "KXPluginPriskEffects";
inline constexpr char kKXVeskPluginIDPriskPortrait[] = "KXPluginPriskPortrait";
/// The settings of a photo's whole editing stack are filed under this module's setting types.
inline constexpr char kKXVeskPluginIDProcess[] = "KXPluginProcess";
inline constexpr char kKXVeskPluginIDResize[] = "KXPluginResize";
