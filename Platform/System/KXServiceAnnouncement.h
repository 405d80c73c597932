#pragma once

#include <QString>

/// Announces a TCP service on the local network through Avahi, for as long as the object lives.
class KXServiceAnnouncement {
public:
    KXServiceAnnouncement() = default;
    ~KXServiceAnnouncement();
    Q_DISABLE_COPY_MOVE(KXServiceAnnouncement)

    /// Replaces any earlier announcement. With `mayRename`, a name that is taken gives way to Avahi's alternative.
    /// Fails with `kKXErrFailed` where Avahi isn't running.
    int announce(const QString& name, const QString& type, const QString& domain, quint16 port, bool mayRename);

    void withdraw();

private:
    QString mEntryGroup; ///< The bus path of Avahi's record; empty when there is none.
};
