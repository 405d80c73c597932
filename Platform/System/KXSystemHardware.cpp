/*
 * Reads the computer's description from the text files that the Linux kernel offers under /sys and
 * /proc.
 */
#include "Platform/System/KXSystemHardware.h"

#include "Platform/Core/KXErrors.h"

#include <QFile>

QString KXSystemGetFirmwareValue(KXFirmwareValue value)
{
    static constexpr const char* kFileNames[] = {"sys_vendor",      "board_vendor",   "bios_vendor", "product_name",
                                                 "product_version", "product_family", "board_name"};
    // The value indexes the table, so both must keep the same order: `SystemVersion` is 4 and
    // picks "product_version".
    QFile file(QStringLiteral("/sys/class/dmi/id/") + kFileNames[static_cast<int>(value)]);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

int KXSystemGetProcessorName(QString& name)
{
    QFile file(QStringLiteral("/proc/cpuinfo"));
    if (!file.open(QIODevice::ReadOnly)) {
        return kKXErrFileNotFound;
    }
    // A blank line still holds its newline, so an empty result means the end or a failed read, not
    // a gap between processors.
    for (QByteArray line = file.readLine(); !line.isEmpty(); line = file.readLine()) {
        // ARM kernels name only the board.
        if (line.startsWith("model name") || line.startsWith("Model")) {
            name = QString::fromUtf8(line.mid(line.indexOf(':') + 1).trimmed());
            return kKXNoError;
        }
    }
    return kKXErrNotFound;
}
