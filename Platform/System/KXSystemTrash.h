#pragma once

#include <QString>

// The desktop's trash, as freedesktop.org lays it out: the user's own for the home volume, and one at the top of each
// other volume. An item is only ever renamed into it, never copied.

/// Whether the item exists, may be moved, and lies on a volume that has or can have a trash.
bool KXSystemCanTrash(const QString& path);

/// Returns 0 and where the item now lies, or a status.
int KXSystemMoveToTrash(const QString& path, QString& trashedPath);

/// Where an item in a trash came from; empty when the trash has no record of it.
QString KXSystemGetTrashOrigin(const QString& trashedPath);

/// Removes the record of an item that was taken out of a trash.
void KXSystemForgetTrashed(const QString& trashedPath);
