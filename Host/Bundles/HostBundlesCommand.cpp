#include "Common/KXCoreEdit/Bundles/KXCoreStackBundle.h"
#include "Common/KXCoreEdit/Bundles/KXCoreStackBundleInfoMgr.h"
#include "Common/KXCoreEdit/Bundles/KXCoreStackBundleKind.h"
#include "Common/KXCoreEdit/Bundles/PCModel.h"
#include "Common/KXCoreEdit/Masks/KXCoreStackMaskBundleBug.h"
#include "Common/KXCoreEdit/Masks/KXCoreStackMaskDB.h"
#include "Common/KXCoreImage/Filters/Base/KXCoreFilterMgr.h"
#include "Common/KXCoreImage/Filters/Mask/KXPreviewBugModel.h"
#include "Host/HostCommand.h"
#include "Host/HostFilterChain.h"
#include "Host/HostGradientSettings.h"

#include <algorithm>
#include <cstdio>
#include <map>

// `kxhost bundles` lists the bundle catalogue: each kind, the editing modules that offer it, its filter items with
// their parameters, and the settings it keeps of its own.

namespace {

/// The modules of the catalogue that offer each class ID, in registration order, and the filters that a new bundle of
/// the first of them chains: the one that `kxhost edit` makes.
struct Offers {
    std::map<QString, QStringList> modules;
    std::map<QString, QList<QString>> filters;
};

Offers offersByClassID()
{
    Offers offers;
    for (const PCModel::Module& module : PCModel::kCatalogueModules) {
        KXSharedPtrCpp<KXCoreStackBundleInfoMgr> mgr;
        hostCheck(PCModel::createModuleBundleInfoMgr(module, mgr.outRef()), "cannot build the bundle catalogue");
        for (const KXCoreStackBundleInfo* info : mgr->sortedBundleInfos()) {
            offers.modules[info->bundleClassID()] << QString::fromUtf8(module.groupClassID);
            offers.filters.emplace(info->bundleClassID(), info->filterNames());
        }
    }
    return offers;
}

/// The filter's parameters, each on a line with its type, start and range; `starts` holds where an item starts them.
void printParameters(KXCoreFilter& filter, const std::map<QString, CFTypeRef>& starts)
{
    const CFMutableDictionaryPtr attributes = filter.attributes();
    for (const CFDictionaryRef entry :
         CFDictionaryGet<std::vector<CFDictionaryRef>>(attributes.get(), kKXFilterParams)) {
        const QString name = hostTextOf(entry->value(kKXFilterParameterName));
        const QString type = hostTextOf(entry->value(kKXFilterParameterType));
        const auto text = [&](CFTypeRef value) { return hostSettingText(name, type, value); };
        QString line = QString("        %1  %2").arg(name, type);
        if (const auto start = starts.find(name); start != starts.end())
            line += "  starts at " + text(start->second);
        else if (const CFTypeRef initial = entry->value(kKXFilterParameterDefault))
            line += "  default " + text(initial);
        const CFTypeRef minimum = entry->value(kKXFilterParameterMinimum);
        const CFTypeRef maximum = entry->value(kKXFilterParameterMaximum);
        if (minimum || maximum)
            line += QString("  range %1 to %2").arg(text(minimum), text(maximum));
        std::printf("%s\n", qUtf8Printable(line));
    }
}

/// An item of the filter class; `item` is its declaration in the kind, where the kind declares it.
void printItem(int index, const QString& filterClass, const KXCoreStackBundleItemDecl* item)
{
    KXSharedPtrCpp<KXCoreFilter> filter;
    const CFStringPtr className = CFString::make(filterClass);
    if (KXCoreFilterMgr::sharedInstance()->createFilterWithParams(className.get(), nullptr, filter) != kKXNoError
        || !filter) {
        std::printf("    item %d  %s  (not in this library)\n", index, qUtf8Printable(filterClass));
        return;
    }
    std::printf("    item %d  %s\n", index, qUtf8Printable(filterClass));
    // Borrowed from the item, which outlives the printing.
    std::map<QString, CFTypeRef> starts;
    if (item) {
        for (const auto& [key, value] : item->params)
            starts[key->toQString()] = value.object.get();
    }
    printParameters(*filter, starts);
}

/// Each mask kind that `kxhost edit` places after '@': its name and class ID, then its filters' parameters, or the
/// keys of a gradient's model with their types, their values in a new one and their ranges (positions and radii are
/// fractions of the picture).
void listMasks()
{
    hostCheck(KXCoreStackMaskDB::registerMaskKinds(), "cannot list the mask kinds");
    for (const KXCoreStackMaskDef& def : KXCoreStackMaskDB::sharedInstance()->moreMenuDefs()) {
        if (def.maskID == 0)
            continue;
        std::printf("%s  %s\n", qUtf8Printable(def.name), qUtf8Printable(def.classID));
        const auto node = KXAdopt(KXCoreStackNode::createNodeOfType(kKXCoreStackNodeTypeMaskBundle, def.classID));
        if (dynamic_cast<KXCoreStackMaskBundleBug*>(node.get())) {
            const auto model = KXSharedPtrC<__KXPreviewBugModel*>::adopt(KXPreviewBugModelCreate());
            if (const uint32_t shape = hostGradientShapeOf(def.name); model && shape != kKXBugShapeNone)
                KXPreviewBugModelSetBugShape(model.get(), shape);
            const auto keys
                = KXSharedPtrC<CFDictionaryRef>::adopt(KXPreviewBugModelCreateDictionaryFromModel(model.get()));
            for (const HostGradientSetting& setting : hostGradientSettings()) {
                const CFTypeRef initial = keys ? keys->value(CFString::make(setting.key).get()) : nullptr;
                std::printf("    %s  %s\n", setting.key, qUtf8Printable(hostGradientDescription(setting, initial)));
            }
            continue;
        }
        auto* const bundle = dynamic_cast<KXCoreStackBundle*>(node.get());
        for (int index = 0; bundle && index < bundle->childCount(); ++index) {
            if (auto* filter = bundle->filterAtIndex<KXCoreFilter>(index)) {
                std::printf("    item %d  %s\n", index,
                            qUtf8Printable(hostTextOf(filter->attributes()->value(kKXFilterClass))));
                printParameters(*filter, {});
            }
        }
    }
}

void listBundles(HostArguments& arguments, __KXProgress*)
{
    const bool masks = arguments.takeFlag("--masks");
    arguments.finish();
    if (masks)
        return listMasks();
    const Offers offers = offersByClassID();
    const std::map<QString, QStringList>& modules = offers.modules;
    for (const KXCoreStackBundleKind* kind : KXCoreStackBundleKinds::sortedKinds()) {
        QStringList ids;
        for (const char* classID : kind->classIDs)
            ids << QString::fromUtf8(classID);
        QStringList offeredBy;
        for (const QString& id : ids)
            if (const auto found = modules.find(id); found != modules.end())
                offeredBy << found->second;
        std::printf("%s  %s%s\n", qUtf8Printable(ids.join(", ")), kind->className,
                    offeredBy.isEmpty() ? "" : qUtf8Printable("  in " + offeredBy.join(", ")));
        // The items of a new bundle of the module that offers the kind first: a module may chain more filters than
        // the kind declares, as the develop module's transform adds its parametric keystone.
        QList<QString> filters;
        if (const auto found = offers.filters.find(ids.front()); found != offers.filters.end())
            filters = found->second;
        for (size_t i = 0; i < std::max(kind->items.size(), size_t(filters.size())); ++i)
            printItem(int(i),
                      i < size_t(filters.size()) ? filters[int(i)] : QString::fromUtf8(kind->items[i].filterClass),
                      i < kind->items.size() ? &kind->items[i] : nullptr);
        for (const KXCoreStackBundleSetting& setting : kind->settings)
            std::printf("    %s  %s  default %s\n", qUtf8Printable(setting.key->toQString()), setting.type,
                        qUtf8Printable(hostTextOf(setting.initial.get())));
    }
}

const HostCommand kBundles("bundles", "[--masks]",
                           "lists the bundle catalogue: each kind, the modules that offer it, its filter items with "
                           "their parameters and its own settings, indented below; with --masks, each mask kind that "
                           "edit places after @ and its settings",
                           listBundles);

} // namespace
