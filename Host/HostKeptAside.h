#pragma once

#include <QSet>
#include <QString>
#include <QStringList>

/// The sidecars that the settings service has kept aside as damaged ("p.vyn.damaged", "p.vyn copy.damaged") in a
/// folder, or below it, so that a command can say which it kept aside while it ran: what can't be read is never moved
/// out of the user's way unsaid. One thread.
class HostKeptAside {
public:
    /// Notes the copies that are there already: in `folder` (and in every folder below it, with `below`) of the sidecar
    /// named `sidecar`, or of every sidecar when it is empty.
    HostKeptAside(const QString& folder, const QString& sidecar, bool below);

    /// Says on a line of its own each copy kept aside since, or since the last call, other than those `said`: which
    /// sidecar and where it is now, followed by `then`.
    void say(const QString& then = {}, const QStringList& said = {});

private:
    QStringList kept() const;

    QString mFolder;
    QString mSidecar;
    bool mBelow = false;
    QSet<QString> mSeen;
};
