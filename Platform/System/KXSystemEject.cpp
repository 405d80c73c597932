/*
 * Asks UDisks2 to unmount a volume and then, if its drive is ejectable, to eject the medium. The
 * device path is first resolved to a block object, whose drive is looked up before the unmounting;
 * a failed unmount ends the sequence, so no eject follows it.
 */
#include "Platform/System/KXSystemEject.h"

#include "Platform/Core/KXErrors.h"
#include "Platform/System/KXSystemBus.h"
#include "Platform/System/KXVolumeTable.h"

#include <QDBusArgument>
#include <QDBusObjectPath>

namespace {

const QString kService = QStringLiteral("org.freedesktop.UDisks2");
const QString kDriveInterface = QStringLiteral("org.freedesktop.UDisks2.Drive");

int findBlockDevice(const QString& device, KXSystemBusObject& block)
{
    const KXSystemBusObject manager {kService, "/org/freedesktop/UDisks2/Manager"};
    QVariantList results;
    KX_TRY(manager.call("org.freedesktop.UDisks2.Manager", "ResolveDevice",
                        {QVariantMap {{"path", device}}, QVariantMap()}, &results));
    const auto found = qdbus_cast<QList<QDBusObjectPath>>(results.value(0));
    KX_REQUIRE(!found.isEmpty(), kKXErrFailed);
    block = {kService, found.first().path()};
    return kKXNoError;
}

} // namespace

int KXSystemEjectVolume(const KXVolume& volume)
{
    // Leaves out the root and mounts without a device file, such as network shares.
    KX_REQUIRE(volume.isMounted && volume.mountPoint != "/" && volume.device.startsWith("/dev/"), kKXErrFailed);
    KXSystemBusObject block;
    KX_TRY(findBlockDevice(volume.device, block));
    const QString drivePath = block.property("org.freedesktop.UDisks2.Block", "Drive").value<QDBusObjectPath>().path();

    const QVariantList noOptions = {QVariantMap()};
    KX_TRY(block.call("org.freedesktop.UDisks2.Filesystem", "Unmount", noOptions));

    // A disk image has no drive and a USB hard disk no medium; both are safe to remove once unmounted.
    const KXSystemBusObject drive {kService, drivePath};
    // The path `/` stands for no drive, hence the size test. If `Ejectable` can't be read, it
    // counts as false and the unmounted volume is a success.
    if (drivePath.size() > 1 && drive.property(kDriveInterface, "Ejectable").toBool()) {
        KX_TRY(drive.call(kDriveInterface, "Eject", noOptions));
    }
    return kKXNoError;
}
