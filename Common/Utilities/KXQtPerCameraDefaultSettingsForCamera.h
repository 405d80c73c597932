#pragma once

#include <QString>

#include <string>

/// The kinds of file that a default can apply to. The host defines the values.
enum EPerCameraFileType : int {};

/// What the host looks a default up by.
struct _tagECameraSettingsKey {
    QString cameraModel;
    QString cameraSerialNumber;
    EPerCameraFileType fileType {};

    bool operator==(const _tagECameraSettingsKey&) const = default;
};

/// The preset that applies by default to one kind of file from a camera model or, with a serial number, from one body.
class KXQtPerCameraDefaultSettingsForCamera {
public:
    KXQtPerCameraDefaultSettingsForCamera() = default;
    KXQtPerCameraDefaultSettingsForCamera(const QString& model, const QString& serialNumber, const QString& presetUuid,
                                          EPerCameraFileType fileType)
        : mKey {model, serialNumber, fileType}
        , mPresetUuid(presetUuid)
    {
    }

    /// The caller deletes the copy.
    KXQtPerCameraDefaultSettingsForCamera* copy() const { return new KXQtPerCameraDefaultSettingsForCamera(*this); }
    _tagECameraSettingsKey makeKey() const { return mKey; }

    QString getCameraModel() const { return mKey.cameraModel; }
    void setCameraModel(const QString& model) { mKey.cameraModel = model; }
    QString getCameraSerialNumber() const { return mKey.cameraSerialNumber; }
    void setCameraSerialNumber(const QString& serialNumber) { mKey.cameraSerialNumber = serialNumber; }
    EPerCameraFileType getFileType() const { return mKey.fileType; }
    void setFileType(EPerCameraFileType fileType) { mKey.fileType = fileType; }

    /// The settings service names a preset by the UTF-8 bytes of its UUID.
    std::string getPresetUuid() const { return mPresetUuid.toStdString(); }
    void setPresetUuid(const std::string& uuid) { mPresetUuid = QString::fromStdString(uuid); }
    void setPresetUuid(const QString& uuid) { mPresetUuid = uuid; }

private:
    _tagECameraSettingsKey mKey;
    QString mPresetUuid;
};
