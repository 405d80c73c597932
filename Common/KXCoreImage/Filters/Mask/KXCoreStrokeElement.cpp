/*
 * Stores a brush sample as a fixed run of numbers and reads it back, so both methods must keep the
 * same field order.
 */
#include "Common/KXCoreImage/Filters/Mask/KXCoreStrokeElement.h"

#include "Platform/Core/KXErrors.h"

#include <QDataStream>

int StrokeElement::write(QDataStream& stream) const
{
    for (const float value : {center.x, center.y, innerRadius, outerRadius, opacity})
        stream << double(value);
    stream << qint32(modifiers);
    KX_REQUIRE(stream.status() == QDataStream::Ok, kKXErrWrite);
    return kKXNoError;
}

int StrokeElement::read(QDataStream& stream)
{
    *this = StrokeElement();
    // Read into locals first, so a stream that fails part way leaves the element at its defaults,
    // not half filled.
    double values[5] = {};
    for (double& value : values)
        stream >> value;
    qint32 keys = 0;
    stream >> keys;
    KX_REQUIRE(stream.status() == QDataStream::Ok, kKXErrRead);
    center = {float(values[0]), float(values[1])};
    innerRadius = float(values[2]);
    outerRadius = float(values[3]);
    opacity = float(values[4]);
    modifiers = keys;
    return kKXNoError;
}
