#pragma once

#include "Common/KXServices/ExploreService/Items/KXExploreKey.h"
#include "Common/Utilities/KXQtPath.h"
#include "Platform/Core/KXPluginIDs.h"
#include "Platform/Core/KXProgress.h"
#include "Platform/Core/KXSharedPtr.h"
#include "Platform/Foundation/CFBase.h"

#include <QString>

#include <string>

struct __KXColorProfile;
struct __KXDoc;
struct __KXImage;
class KXExploreMetadataProperties;
class KXNDPresetWrapper;
class KXPhotoLocation;
class KXCoreStackDocCtrlr;
class KXCoreStackLayer;
class PCStackDocCtrlr;
class QColor;

/// The options of one document build, as one record.
struct KXCoreStackBuilderParams {
    int maxCPUs = 1;
    bool forceLoadLayers = false;
    bool applyLensCorrectionByDefault = false;
    bool removeLayers = false;
    bool useGPU = false;
    bool useBasePixelTextures = false;
    bool edit = true;
    bool cachePixels = false;
};

/// Turns one open document into a ready document controller: one layer per document layer (or one for a flat photo),
/// each with an image stack configured from the layer's pixels, the document's settings archive loaded over them, and
/// base pixels kept as GPU textures only when the whole document fits the GPU's budget. One builder serves one
/// document, on the thread that builds it; the progress object may be cancelled from another thread, and the build
/// then answers 1007 at its next step.
class KXLensData;
class KXCoreStackCtrlr;
struct __KXLayer;
struct __KXMetaData;
struct __KXDocRawData;
struct __KXLinearImageInfo;

class KXCoreStackDocBuilder {
public:
    /// The kind of image stack controller the builder makes, from the registry of controller kinds.
    static constexpr const char* kImageStackKind = "stack_ctrlr_pc_id";

    KXCoreStackDocBuilder();
    ~KXCoreStackDocBuilder();

    void setMaxCPUs(int count);
    int maxCPUs() const { return mParams.maxCPUs; }
    void setUseGPU(bool use) { mParams.useGPU = use; }
    void setUseBasePixelTextures(bool use) { mParams.useBasePixelTextures = use; }
    bool useBasePixelTextures() const { return mParams.useBasePixelTextures; }
    void setEdit(bool edit) { mParams.edit = edit; }
    void setCachePixels(bool cache) { mParams.cachePixels = cache; }
    void setImageStackKind(const QString& kind) { mImageStackKind = kind; }
    void setForceLoadLayers(bool force) { mParams.forceLoadLayers = force; }
    void setApplyLensCorrectionByDefault(bool apply) { mParams.applyLensCorrectionByDefault = apply; }
    void setRemoveLayers(bool remove) { mParams.removeLayers = remove; }
    /// The progress object whose cancel ends the build with 1007 at its next step.
    void setCancelProgress(__KXProgress* progress);
    __KXProgress* cancelProgress() const { return mProgress.get(); }

    /// A document is held and the document library reports it as partly loaded.
    bool isPartiallyLoaded() const;
    /// A document is held with 8 to 16 bits per channel in RGB.
    bool isValidDepthAndColor() const;
    /// As `createDocCtrlr`, for the host's preset processor: `docCtrlr` is set only when the build succeeds.
    int createDocCtrlrPresetProcessor(PCStackDocCtrlr*& docCtrlr);

    /// Turns the catalog key into a photo location and loads that.
    int loadDoc2(const KXExploreKey& key);
    /// Loads the photo through the photo loader: its file (or cloud copy), its metadata and its edit settings, which
    /// are kept even when the load fails. A cancel found after loading gives 1007.
    int loadDoc2(KXPhotoLocation* location);
    void setLoad16Bit(bool on) { mLoad16Bit = on; }
    /// A layered document is read as its composite.
    void setUseComposite(bool on) { mUseComposite = on; }
    void setLoadPixels(bool on) { mLoadPixels = on; }
    void setUseSandbox(bool on) { mUseSandbox = on; }
    void setDataSourceType(int type) { mDataSourceType = type; }
    const KXQtPath& path() const { return mPath; }
    const KXExploreKey& docKey() const { return mDocKey; }
    /// Borrowed; the catalog's metadata that the last load found.
    KXExploreMetadataProperties* metaData() const { return mMetaData.get(); }
    /// The held document, borrowed.
    __KXDoc* doc() const { return mDoc.get(); }
    /// The held settings archive, borrowed.
    CFDataRef photoSettings() const { return mSettings.get(); }

    /// Adopts an open document and its settings archive (may be null), with the build's options.
    int loadDoc(__KXDoc* doc, const __CFData* settings, int maxCPUs, bool forceLoadLayers,
                bool applyLensCorrectionByDefault, bool removeLayers, __KXProgress* progress);
    /// Takes the settings archive from a settings-service record (its data); a null record is refused.
    int loadSettings(KXNDPresetWrapper* record);
    /// Reads the photo's edit settings of `type` (the process plugin's by default) from the settings service into the
    /// builder. A photo without settings leaves the builder as it was and gives 0; the service's failure is returned.
    int loadPhotoSettings(QString guid, const std::string& type = kKXVeskPluginIDProcess);
    /// Builds the document controller; the controller is in `docCtrlr` whatever the result (the caller owns it).
    int createDocCtrlr(KXCoreStackDocCtrlr*& docCtrlr);
    int fillInDocCtrlr(KXCoreStackDocCtrlr* docCtrlr);

    static int makeDocCtrlr(__KXDoc* doc, const __CFData* settings, const KXCoreStackBuilderParams& params,
                            __KXProgress* progress, KXCoreStackDocCtrlr*& docCtrlr);

    /// The bytes the document's base pixels would take as textures, from its layers (or bounds) without pixels loaded.
    uint64_t projectedDocBasePixelTextureBytes() const;
    /// Turns base-pixel textures off for the whole build when that projection puts the GPU over its budget.
    void applyLoadTimeBasePixelTextureBudgetPolicy();

protected:
    /// Whether the settings archive loads into a controller of `docCtrlr`'s kind (a plain one without) and has the
    /// document's layer count (true without settings or document).
    bool settingsValidForDoc(KXCoreStackDocCtrlr* docCtrlr = nullptr) const;
    /// One layer of the document's layer at the index, or of its flat image for index -1.
    int addLayer(KXCoreStackDocCtrlr* docCtrlr, int index);
    /// The stack's linear image information, with the lens of the document's metadata.
    int setupLinearImageInfo(KXCoreStackCtrlr* stack);
    /// The document layer's CFA image information, or else the stack's own (null for photos without a mosaic).
    int setupCFAImageInfo(__KXLayer* layer, KXCoreStackCtrlr* stack);

public:
    /// A smaller stand-in for a document whose long edge is above `longEdgeMax` (the document itself otherwise, and
    /// for a document that is a stand-in already), with one more reference.
    static int createProxyDoc(__KXDoc* doc, bool isDNG, __KXDoc*& out);
    /// The stand-in of a RAW document: freshly developed chroma pixels at the scale, as one layer.
    static int createProxyDocRaw(__KXDoc* doc, bool isDNG, float scale, __KXDoc*& out);
    /// The linear image information of RAW data; the caller owns `out` whatever the result.
    static int createLinearImageInfo(__KXDocRawData* rawData, KXLensData* lens, bool isDNG, __KXLinearImageInfo*& out);
    /// Whether the document has RAW data.
    static bool KXDocIsRaw(__KXDoc* doc);

    // Documents and layers that don't come from a photo file. Each out value holds one reference for the caller.
    /// A document with the canvas and properties of the template (which must have a path), and no layers.
    static int createNewFileDocCtrlr(__KXDoc* doc, PCStackDocCtrlr*& out);
    /// As above, with one layer "Layer 0": filled with an opaque colour, else the image centred on the canvas, else a
    /// transparent fill.
    static int createNewFileDocCtrlr(__KXDoc* doc, const QColor& color, __KXImage* image, __KXColorProfile*& profile,
                                     PCStackDocCtrlr*& out);
    /// An application layer over the image (and its mask), developed and with its effects group; without a profile
    /// the image is taken as ProPhoto with gamma 2.2. Out is set only on success.
    static int createLayer(const KXCoreStackBuilderParams& params, __KXImage* image, __KXImage* maskImage,
                           __KXColorProfile* profile, __KXProgress* progress, KXCoreStackLayer*& out);
    /// A named pixel layer of the image at its own place, with a develop group but no effects group.
    static int createPixelLayer(const KXCoreStackBuilderParams& params, const QString& name, __KXImage* image,
                                __KXColorProfile* profile, KXCoreStackLayer*& out);
    /// The long edge above which a document gets a stand-in; 3264 unless the host changes it.
    static int longEdgeMax() { return sLongEdgeMax; }
    static void setLongEdgeMax(int edge) { sLongEdgeMax = edge; }

protected:
    /// A lens record from the metadata, or null; always 0.
    static int createLensData(const __KXMetaData* metadata, KXLensData*& out);

private:
    static inline int sLongEdgeMax = 3264;
    KXSharedPtrC<__KXDoc> mDoc;
    KXSharedPtrC<CFDataRef> mSettings;
    KXSharedPtrC<__KXProgress> mProgress;
    KXCoreStackBuilderParams mParams;
    QString mImageStackKind = kImageStackKind;
    KXQtPath mPath;
    KXExploreKey mDocKey;
    KXSharedPtrCpp<KXExploreMetadataProperties> mMetaData;
    bool mLoad16Bit = true;
    bool mUseComposite = false;
    bool mLoadPixels = true;
    bool mUseSandbox = true;
    int mDataSourceType = 0;
};
