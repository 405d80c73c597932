#pragma once

#include <QObject>

/// Puts the operating system's file errors into words for the user.
class KXQtErrorText : public QObject {
    Q_OBJECT

public:
    explicit KXQtErrorText(QObject* parent = nullptr)
        : QObject(parent)
    {
    }

    static KXQtErrorText* instance();

    /// Empty for 0. The numbers are those that the file operations return, which follow Windows.
    QString getFileSystemErrorText(unsigned long error) const;
};
