#pragma once

#include "Common/Utilities/KXQtPath.h"

#include <QObject>

/// A path that can live in the Qt object tree.
class KXQtPathQObjectSubclass : public QObject, public KXQtPath {
    Q_OBJECT

public:
    KXQtPathQObjectSubclass() = default;
};
