#pragma once
// Owners of the C handles of the system libraries (GLib and GTK objects,
// cairo regions, WebKit references, curl handles, XCB connections and replies, X displays,
// libpulse objects): each holds one handle and
// releases it with that library's own call when it goes, so that an early
// return neither leaks it nor releases it twice. Include the library's header
// first (system headers come before ours): the owners of a library are
// declared here once its header is in.

#include <cstdlib>
#include <memory>

namespace tavik::platform {

// Calls Release on a held, non-null handle.
template <auto Release>
struct ReleaseWith {
  template <class T>
  void operator()(T* handle) const {
    if (handle) Release(handle);
  }
};

template <class T, auto Release>
using Owned = std::unique_ptr<T, ReleaseWith<Release>>;

// Memory the library allocated with malloc: XCB replies, errors and events.
inline void release_malloced(void* p) { std::free(p); }
template <class T>
using Malloced = Owned<T, release_malloced>;

#if defined(__G_LIB_H__)
inline void release_gchars(char* s) { g_free(s); }
using GChars = Owned<char, release_gchars>;  // a string GLib allocated
using GErrorOwned = Owned<GError, g_error_free>;
using GBytesOwned = Owned<GBytes, g_bytes_unref>;
#endif

#if defined(__GLIB_GOBJECT_H__)
inline void release_gobject(void* object) { g_object_unref(object); }
// One reference to a GObject (widgets, pixbufs, streams, JS contexts, ...).
template <class T>
using GObjectRef = Owned<T, release_gobject>;
#endif

#if defined(CAIRO_H)
using CairoRegion = Owned<cairo_region_t, cairo_region_destroy>;
#endif

#if defined(__WEBKIT_H__)
using ScriptMessageReplyRef = Owned<WebKitScriptMessageReply, webkit_script_message_reply_unref>;
using UserScriptRef = Owned<WebKitUserScript, webkit_user_script_unref>;
#endif

#if defined(CURLINC_CURL_H)
using CurlEasy = Owned<CURL, curl_easy_cleanup>;
using CurlMulti = Owned<CURLM, curl_multi_cleanup>;
using CurlShare = Owned<CURLSH, curl_share_cleanup>;
using CurlHeaderList = Owned<curl_slist, curl_slist_free_all>;
using CurlUrl = Owned<CURLU, curl_url_cleanup>;
inline void release_curl_text(char* s) { curl_free(s); }
using CurlText = Owned<char, release_curl_text>;
#endif

#if defined(__XCB_H__)
using XcbConnection = Owned<xcb_connection_t, xcb_disconnect>;
#endif

#if defined(_X11_XLIB_H_)
using XDisplay = Owned<Display, XCloseDisplay>;
#endif

#if defined(_X11_XKBLIB_H_)
inline void release_xkb_keyboard(XkbDescPtr keyboard) { XkbFreeKeyboard(keyboard, 0, True); }
using XkbDescOwned = Owned<XkbDescRec, release_xkb_keyboard>;
#endif

#if defined(foocontexthfoo) && defined(foostreamhfoo) && defined(foooperationhfoo)
using PulseContextRef = Owned<pa_context, pa_context_unref>;
using PulseStreamRef = Owned<pa_stream, pa_stream_unref>;
using PulseOperationRef = Owned<pa_operation, pa_operation_unref>;
#endif

}  // namespace tavik::platform
