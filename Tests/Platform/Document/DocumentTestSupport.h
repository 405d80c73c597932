#pragma once

#include "Platform/Document/KXImageFormat.h"
#include "Tests/Support/TestPictures.h"
#include "Tests/Support/TestSupport.h"

/// Opens a file with the given options, or fails the test and gives null.
inline KXDocPtr openDoc(const QString& path, const __KXImageFormatOptions* options = nullptr)
{
    KXDocPtr doc;
    const int status = KXImageFormatCreateDocFromFile(CFURL::fromPath(path).get(), nullptr, options, doc.out());
    EXPECT_EQ(status, 0) << qPrintable(path);
    return doc;
}

/// What exiftool says of a file: one "Tag: value" line for each tag, without group names and with numbers as they are.
inline QString exiftool(const QStringList& arguments)
{
    const ProgramResult result = runProgram("exiftool", arguments);
    EXPECT_EQ(result.exitCode, 0) << result.errors.constData();
    return QString::fromUtf8(result.output);
}
