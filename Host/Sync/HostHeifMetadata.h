#pragma once

#include <QByteArray>

/// Gives the HEIF file in `file` the XMP packet `xmp` as its primary picture's metadata, leaving every coded picture,
/// property and other metadata block of the file as it is: the packet goes into a data box of its own after the rest,
/// the file's item table names it, and the offsets that point past the item table move by what the table grew. An
/// XMP block that the file had is replaced. False, with `file` unchanged, for a file laid out as this can't edit (no
/// item table, a box that runs to the end of the file, offsets too narrow for the file's new size) or that is damaged.
bool HostHeifSetXmp(QByteArray& file, const QByteArray& xmp);
