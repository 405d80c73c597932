#pragma once

/// The CIE XYZ colour, with Y = 1, of a white balance given as a temperature in kelvin and a tint, by Robertson's
/// method. A temperature that is not positive is taken as the lowest that the method's table holds.
void KXTempTintToXYZ(double temperature, double tint, double xyz[3]);
