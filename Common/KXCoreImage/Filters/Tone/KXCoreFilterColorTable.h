#pragma once

#include "Common/KXCoreImage/Filters/Tone/KXCoreFilterColorLookupBase.h"

inline constexpr CFStringRef kKXColorTableCategory = CFSTR("ColorTableCategory");
inline constexpr CFStringRef kKXColorTableName = CFSTR("ColorTableName");
inline constexpr CFStringRef kKXColorTableUser = CFSTR("ColorTableUser");
inline constexpr CFStringRef kKXColorTableContrast = CFSTR("ColorTableContrast");
inline constexpr CFStringRef kKXColorTableSaturation = CFSTR("ColorTableSaturation");

/// Recolours through a CUBE or 3DL table file chosen by category and name, among the product's shared colour tables or
/// the user's own, then adds a midtone contrast and a saturation. The file is read again only when the category, the
/// name or the user flag changes.
class KXCoreFilterColorTable final : public KXCoreFilterOf<KXCoreFilterColorTable, KXCoreFilterColorLookupBase> {
public:
    static const KXFilterDefinition kDefinition;

    CFStringRef categoryName() const { return paramCFString(kKXColorTableCategory); }
    void setCategoryName(CFStringRef category) { setParamCFString(kKXColorTableCategory, category); }
    CFStringRef tableName() const { return paramCFString(kKXColorTableName); }
    void setTableName(CFStringRef name) { setParamCFString(kKXColorTableName, name); }
    bool isUserTable() const { return paramBool(kKXColorTableUser); }
    void setUserTable(bool user) { setParamBool(kKXColorTableUser, user); }
    float contrast() const { return paramFloat(kKXColorTableContrast); }
    void setContrast(float contrast) { setParamFloat(kKXColorTableContrast, contrast); }
    float saturation() const { return paramFloat(kKXColorTableSaturation); }
    void setSaturation(float saturation) { setParamFloat(kKXColorTableSaturation, saturation); }

    void copy(const KXCoreFilter* from) override;
    KXSharedPtrCpp<KXCoreImage> outputImage() override;
    std::string description() const override;
    int loadInfo(CFDictionaryRef info) override;
    void requiredAssets(std::vector<t_KXCoreStackAsset>& assets) const override;

protected:
    /// Finds, reads and parses the table file, unless the last attempt was for the same one.
    void updateColorTable();

private:
    float lookupContrast() const override { return contrast(); }
    float lookupSaturation() const override { return saturation(); }

    // What the table was last looked for as.
    CFStringPtr mLoadedCategory;
    CFStringPtr mLoadedName;
    bool mLoadedUser = false;
};
