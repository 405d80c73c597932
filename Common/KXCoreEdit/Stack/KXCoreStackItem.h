#pragma once

#include "Common/KXCoreEdit/Stack/KXCoreStackNode.h"

#include <QMatrix4x4>
#include <QString>

#include <list>

class KXCoreFilter;

inline constexpr CFStringRef kKXCoreStackKeyFilterClass = CFSTR("FilterClass");
inline constexpr CFStringRef kKXCoreStackKeyFilterParams = CFSTR("FilterParams");

/// The leaf of a stack that carries one filter: its class, its parameter values and its attributes. It archives the
/// filter, tells its parent of every parameter change that really changes a value, and can reset, compare and
/// randomise parameters. Its class ID is the filter's class name.
class KXCoreStackItem : public KXCoreStackNode {
public:
    KXCoreStackItem();
    ~KXCoreStackItem() override;

    int reset() override;
    int createInfo(IKXCoreStackCreateArchiveDelegate* delegate, CFMutableDictionaryPtr& info) override;
    int loadInfo(IKXCoreStackLoadArchiveDelete* delegate, CFDictionaryRef info) override;
    void requiredAssets(std::vector<t_KXCoreStackAsset>& assets) const override;
    void visit(IKXCoreStackTraversalDelegate* delegate) override;

    /// By the filters' parameters.
    virtual bool operator==(const KXCoreStackItem& other) const;
    virtual bool operator!=(const KXCoreStackItem& other) const { return !(*this == other); }

    /// Creates the filter through the filter manager.
    int initialize(CFStringRef filterClass, CFDictionaryRef params);
    void setFilter(KXCoreFilter* filter);
    /// Borrowed.
    KXCoreFilter* filter() const { return mFilter; }
    CFDictionaryRef attributes() const { return mAttributes; }
    QString displayName() const;

    CFTypeRef parameter(CFStringRef key) const;
    bool paramBool(CFStringRef key) const;
    /// `fallback` when the filter has no such parameter.
    bool paramBool(CFStringRef key, bool fallback) const;
    int paramInt(CFStringRef key) const;
    float paramFloat(CFStringRef key) const;
    CFStringRef paramCFString(CFStringRef key) const;
    _KXPointF paramKXPointF(CFStringRef key) const;
    _KXRectF paramKXRectF(CFStringRef key) const;
    _KXPointF paramKXVec2F(CFStringRef key) const;
    _KXVec3F paramKXVec3F(CFStringRef key) const;
    QMatrix4x4 paramQMatrix4x4(CFStringRef key) const;
    float paramIndexedFloat(CFStringRef key, int index, CFStringRef subKey) const;

    // Each setter returns whether the value changed; only a change reaches the parent's `childChanged`.
    bool setParamBool(CFStringRef key, bool value);
    bool setParamInt(CFStringRef key, int value);
    /// A NaN on either side counts as a change.
    bool setParamFloat(CFStringRef key, float value);
    bool setParamCFString(CFStringRef key, CFStringRef value);
    bool setParamCFString(CFStringRef key, const QString& value);
    bool setParamKXPointF(CFStringRef key, _KXPointF value);
    bool setParamKXRectF(CFStringRef key, _KXRectF value);
    bool setParamKXVec2F(CFStringRef key, _KXPointF value);
    bool setParamKXVec3F(CFStringRef key, _KXVec3F value);
    bool setParamQMatrix4x4(CFStringRef key, const QMatrix4x4& value);
    bool setParamIndexedFloat(CFStringRef key, int index, CFStringRef subKey, float value);
    bool setParameter(CFStringRef key, CFTypeRef value);

    /// Sets every key on the filter, without notification.
    int applyInfo(CFDictionaryRef info);
    /// Whether the filter holds every value of `info`.
    bool compareInfo(CFDictionaryRef info) const;
    bool isDefault() const;
    bool isKeyDefault(CFStringRef key) const;
    /// False for an empty list.
    bool isKeysDefault(const std::list<CFStringRef>& keys) const;
    int resetKey(CFStringRef key);
    int resetKeys(CFArrayRef keys);

    /// The last parameter description of that name, or null.
    CFDictionaryRef paramInfoWithKey(CFStringRef key) const;
    /// Name to description, over the parameters that have a default.
    CFDictionaryRef paramsKeyMap() const;
    /// The outputs are set to 0 when the parameter has no such bound; 1006 when there is no such parameter.
    int paramMinMaxFloat(CFStringRef key, float& min, float& max) const;
    int paramMinMaxInt(CFStringRef key, int& min, int& max) const;

    void addRandomKey(const QString& key);
    void addRandomKey(CFStringRef key);
    void removeRandomKey(const QString& key);
    void removeRandomKey(CFStringRef key);
    /// Draws new values near the defaults of the random keys.
    int randomize();
    int randomizeKey(CFStringRef key);
    /// The value that the randomiser draws for a range and a default.
    static double drawNearDefault(double lo, double hi, double def);

    virtual void updateCurFilter() {}

    /// Keeps a count of live items in the log.
    static void setLogObjectUse(bool enabled);
    static int liveObjectCount();

protected:
    void loadAttrs();

private:
    void notifyParent(CFStringRef key);

    KXSharedPtrCpp<KXCoreFilter> mFilter;
    CFDictionaryPtr mAttributes;
    CFArrayRef mParamList = nullptr; // Borrowed from the attributes.
    mutable CFMutableDictionaryPtr mParamKeyMap;
    std::list<QString> mRandomKeys;
};
