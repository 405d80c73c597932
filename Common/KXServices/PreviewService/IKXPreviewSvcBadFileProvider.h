#pragma once

class KXQtPath;

/// Hears of photo files that a job found corrupt. Not owned by the service; called on the queue's pool threads.
class IKXPreviewSvcBadFileProvider {
public:
    virtual ~IKXPreviewSvcBadFileProvider() = default;
    virtual int reportBadFile(const KXQtPath& path) = 0;
};
