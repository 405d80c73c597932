#pragma once

#include "Common/Config/KXNode.h"

inline constexpr QLatin1String kKXConfigModelTypeID("KXConfigModel");

/// A configuration document: a node whose children are `KXConfigBundle`s.
class KXConfigModel : public KXNode {
public:
    KXConfigModel();

    /// What the last loaded document said; 0 when it didn't. A written one always says 1.
    int version() const { return mVersion; }

    int createInfo(IKXNodeCreateDelegate* delegate, QJsonObject& info) override;
    int loadInfo(IKXNodeLoadDelegate* delegate, const QJsonObject& info) override;

    /// Loads a file or a Qt resource. One that can't be opened gives its `QFileDevice::FileError`, which isn't logged.
    /// After any other failure the model keeps the bundles that came before the bad one.
    int loadPath(const QString& path);

    /// Takes over the values of those bundles and items that both models have. Adds and removes nothing.
    int updateModel(const KXConfigModel* other);

private:
    static constexpr int kFormatVersion = 1;

    int mVersion = kFormatVersion;
};
