#pragma once

#include "Platform/Core/CBaseCore.h"

#include <QElapsedTimer>
#include <QMutex>
#include <QSize>
#include <QString>

enum KXImageFormatImplementation : int;

/// The camera profiles that the host's test harness tells apart. It defines all values but this one.
enum EKXQtTestCameraProfile : int { kKXQtTestCameraProfileUnknown = -1 };

/// What a test run has found out while loading one RAW photo. The loading thread writes while the harness reads.
class KXQtTestRawResults : public CBaseCore {
public:
    void clear();

    int photoStatus() const { return get(&Values::photoStatus); }
    void setPhotoStatus(int status) { set(&Values::photoStatus, status); }
    QString cameraSerialNumber() const { return get(&Values::cameraSerialNumber); }
    void setCameraSerialNumber(const QString& serialNumber) { set(&Values::cameraSerialNumber, serialNumber); }
    KXImageFormatImplementation imageEngine() const { return get(&Values::imageEngine); }
    void setImageEngine(KXImageFormatImplementation engine) { set(&Values::imageEngine, engine); }
    int bitDepth() const { return get(&Values::bitDepth); }
    void setBitDepth(int depth) { set(&Values::bitDepth, depth); }
    EKXQtTestCameraProfile cameraProfile() const { return get(&Values::cameraProfile); }
    void setCameraProfile(EKXQtTestCameraProfile profile) { set(&Values::cameraProfile, profile); }
    QSize metadataSize() const { return get(&Values::metadataSize); }
    void setMetadataSize(const QSize& size) { set(&Values::metadataSize, size); }
    QSize actualSize() const { return get(&Values::actualSize); }
    void setActualSize(const QSize& size) { set(&Values::actualSize, size); }

    /// True once either average has been set.
    bool haveImageCompareResults() const { return get(&Values::haveImageCompareResults); }
    float avgLuminanceDifference() const { return get(&Values::avgLuminanceDifference); }
    void setAvgLuminanceDifference(float difference);
    float avgColorDifference() const { return get(&Values::avgColorDifference); }
    void setAvgColorDifference(float difference);

    void startLoadTimer();
    void stopLoadTimer();
    /// In milliseconds.
    qint64 timeToLoad() const { return get(&Values::timeToLoad); }

private:
    struct Values {
        int photoStatus = 0;
        QString cameraSerialNumber;
        KXImageFormatImplementation imageEngine {};
        int bitDepth = 0;
        EKXQtTestCameraProfile cameraProfile = kKXQtTestCameraProfileUnknown;
        QSize metadataSize;
        QSize actualSize;
        qint64 timeToLoad = 0;
        bool haveImageCompareResults = false;
        float avgLuminanceDifference = -1;
        float avgColorDifference = -1;
    };

    template <class T>
    T get(T Values::*member) const
    {
        const QMutexLocker lock(&mMutex);
        return mValues.*member;
    }

    template <class T>
    void set(T Values::*member, const T& value)
    {
        const QMutexLocker lock(&mMutex);
        mValues.*member = value;
    }

    mutable QMutex mMutex; ///< Guards every member.
    Values mValues;
    QElapsedTimer mLoadTimer;
};
