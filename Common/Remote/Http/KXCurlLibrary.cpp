/*
 * Opens libcurl at run time and fills one table with the addresses of its functions. `shared` runs
 * `load` once and keeps the answer, a null one included, so a failed load isn't tried again.
 * `load` opens the library, resolves the names one after another and then initialises libcurl;
 * callers get the table only when all three steps have succeeded.
 */
#include "Common/Remote/Http/KXCurlLibrary.h"

#include "Platform/Core/KXErrors.h"
#include "Platform/Core/KXLog.h"
#include "Platform/Core/KXProcess.h"
#include "Platform/Foundation/CFURL.h"

namespace {

// `Function` is deduced from the table's field, so a field can only receive a pointer of the type
// that curl's header declares. A false result stops the `&&` chain in `load`, so only the first
// missing name is logged.
template <class Function>
bool resolve(void* library, const char* name, Function*& function)
{
    if (KXProcessGetDylibFunction(library, name, function) == kKXNoError)
        return true;
    KXLogUTF8("KXCurlLibrary> libcurl has no %s", name);
    return false;
}

KXCurlLibrary* load()
{
    void* library = nullptr;
    // The library that the build found, by its SONAME, as the dynamic linker would load it.
    if (KXProcessLoadDylib(CFURL::fromPath(KX_CURL_LIBRARY).get(), &library) != kKXNoError)
        return nullptr;
    // Static, because the pointer returned below must outlive this call.
    static KXCurlLibrary curl;
    const bool complete
        = resolve(library, "curl_global_init", curl.global_init)
       && resolve(library, "curl_global_cleanup", curl.global_cleanup)
       && resolve(library, "curl_easy_init", curl.easy_init) && resolve(library, "curl_easy_cleanup", curl.easy_cleanup)
       && resolve(library, "curl_easy_reset", curl.easy_reset) && resolve(library, "curl_easy_setopt", curl.easy_setopt)
       && resolve(library, "curl_easy_getinfo", curl.easy_getinfo)
       && resolve(library, "curl_easy_strerror", curl.easy_strerror)
       && resolve(library, "curl_multi_init", curl.multi_init)
       && resolve(library, "curl_multi_cleanup", curl.multi_cleanup)
       && resolve(library, "curl_multi_add_handle", curl.multi_add_handle)
       && resolve(library, "curl_multi_remove_handle", curl.multi_remove_handle)
       && resolve(library, "curl_multi_perform", curl.multi_perform)
       && resolve(library, "curl_multi_info_read", curl.multi_info_read)
       && resolve(library, "curl_multi_poll", curl.multi_poll)
       && resolve(library, "curl_multi_wakeup", curl.multi_wakeup)
       && resolve(library, "curl_multi_setopt", curl.multi_setopt)
       && resolve(library, "curl_share_init", curl.share_init)
       && resolve(library, "curl_share_setopt", curl.share_setopt) && resolve(library, "curl_mime_init", curl.mime_init)
       && resolve(library, "curl_mime_free", curl.mime_free) && resolve(library, "curl_mime_addpart", curl.mime_addpart)
       && resolve(library, "curl_mime_name", curl.mime_name) && resolve(library, "curl_mime_data", curl.mime_data)
       && resolve(library, "curl_mime_data_cb", curl.mime_data_cb)
       && resolve(library, "curl_mime_filename", curl.mime_filename)
       && resolve(library, "curl_mime_headers", curl.mime_headers)
       && resolve(library, "curl_slist_append", curl.slist_append)
       && resolve(library, "curl_slist_free_all", curl.slist_free_all);
    // A table that is only partly filled is never handed out, so callers needn't test single
    // fields for null.
    if (!complete)
        return nullptr;
    // Once for the whole program, before any handle, as libcurl asks: it isn't safe on several threads at once, which
    // the one load here rules out.
    if (curl.global_init(CURL_GLOBAL_ALL) != CURLE_OK) {
        KXLogUTF8("KXCurlLibrary> libcurl can't be initialised");
        return nullptr;
    }
    return &curl;
}

} // namespace

const KXCurlLibrary* KXCurlLibrary::shared()
{
    // The language runs this initialiser once and makes other threads wait for it, which is what
    // keeps `load` to a single run.
    static const KXCurlLibrary* const loaded = load();
    return loaded;
}
