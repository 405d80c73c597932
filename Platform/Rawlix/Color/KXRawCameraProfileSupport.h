#pragma once

#include <QList>
#include <QString>

/// The process-wide list of built-in camera profiles. Any thread may use it. The list file is JSON:
///
///     {"cameras": [{"maker": "Acme", "model": "X1", "altId": "Acme One",
///                   "profiles": [{"name": "Portrait", "file": "acme/x1-portrait.dcp"}]}]}
///
/// Cameras match by maker and model or by the alternative identifier, in any case.
class KXRawCameraProfileSupport {
public:
    /// Replaces the list, or with `append` adds to it. False when the file is missing or is not such a list.
    static bool loadProfilesList(const QString& path, bool append);

    /// The names of the camera's profiles, in the order of the list.
    static QList<QString> profileListForCamera(const QString& maker, const QString& model, const QString& altId = {});
    /// The profile's file, relative to the list's folder; empty when there is no such profile.
    static QString findProfileForCamera(const QString& name, const QString& maker, const QString& model,
                                        const QString& altId = {});
};
