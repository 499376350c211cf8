/*
 * Describes the calls this program makes into WebView2 and the handler objects it passes in. An
 * environment makes one controller per parent window and reports it through a completed handler's
 * Invoke. The controller yields the ICoreWebView2 on which event handlers are registered, and each
 * event's Invoke receives an arguments interface to read or answer. Registrations hand back a
 * Token for the matching remove_ call. The IIDs let QueryInterface reach the environment and the
 * second controller interface and let handler objects recognise their own interface, while the two
 * function pointer types are the entry points through which an environment is first requested.
 */
#pragma once
// The WebView2 COM interfaces this program calls or implements, declared by
// hand: no SDK exists for this build. Every interface lists all its methods
// in vtable order up to the last one used (each slot matters, used or not),
// every method is stdcall and returns HRESULT, and none has a virtual
// destructor (it would add slots). Interfaces that are only passed through
// are declared, not defined.

#include <windows.h>
#include <eventtoken.h>
#include <objidl.h>
#include <unknwn.h>

#include <cstdint>

namespace tavik::platform::wv2 {

// Declared ahead of their definitions so that the interfaces can name each other in any order;
// those never given a body below are only held or passed as pointers.
struct ICoreWebView2;
struct ICoreWebView2Controller;
struct ICoreWebView2Environment;
struct ICoreWebView2EnvironmentOptions;
struct ICoreWebView2Settings;
struct ICoreWebView2WebResourceResponse;
struct ICoreWebView2HttpRequestHeaders;
struct ICoreWebView2HttpResponseHeaders;
struct ICoreWebView2Deferral;
struct ICoreWebView2WindowFeatures;
struct ICoreWebView2DevToolsProtocolEventReceiver;
// Handlers and arguments of events this program does not use.
struct IUnusedHandler;
struct IUnusedArgs;

// The 32-bit enums of the interface.
enum MoveFocusReason : int32_t { kMoveFocusProgrammatic = 0 };
enum WebResourceContext : int32_t { kWebResourceContextAll = 0 };

// A comes first: in a register it is the low byte.
struct Color {
  // Four single bytes with no padding, so the struct travels by value as one 32-bit value.
  BYTE A, R, G, B;
};
// Guards the size that the by-value parameter of put_DefaultBackgroundColor expects.
static_assert(sizeof(Color) == 4);

using Token = EventRegistrationToken;

// Makes every method below pure virtual, stdcall and HRESULT-returning; it is undefined again
// after the last interface, so including files never see it.
#define TAVIK_WV2 virtual HRESULT STDMETHODCALLTYPE

// The first slot after IUnknown creates a controller. Its completion handler is typed IUnknown
// here, so any handler object fits, and the controller arrives through that handler's Invoke.
struct ICoreWebView2Environment : IUnknown {
  TAVIK_WV2 CreateCoreWebView2Controller(HWND parent, IUnknown* handler) = 0;  // ...ControllerCompletedHandler
  // Builds the response that a WebResourceRequested handler hands back: content may be null, as
  // for a not-found answer, and headers is one string with CRLF between header lines.
  TAVIK_WV2 CreateWebResourceResponse(IStream* content, int status, LPCWSTR reason, LPCWSTR headers,
                                      ICoreWebView2WebResourceResponse** response) = 0;
  TAVIK_WV2 get_BrowserVersionString(LPWSTR* version) = 0;
  TAVIK_WV2 add_NewBrowserVersionAvailable(IUnusedHandler* handler, Token* token) = 0;
  TAVIK_WV2 remove_NewBrowserVersionAvailable(Token token) = 0;
};

struct ICoreWebView2Controller : IUnknown {
  TAVIK_WV2 get_IsVisible(BOOL* visible) = 0;
  TAVIK_WV2 put_IsVisible(BOOL visible) = 0;
  TAVIK_WV2 get_Bounds(RECT* bounds) = 0;
  // The RECT is passed by value, as the part of the parent's client area that set_bounds hands
  // over.
  TAVIK_WV2 put_Bounds(RECT bounds) = 0;
  TAVIK_WV2 get_ZoomFactor(double* zoom) = 0;
  TAVIK_WV2 put_ZoomFactor(double zoom) = 0;
  TAVIK_WV2 add_ZoomFactorChanged(IUnusedHandler* handler, Token* token) = 0;
  TAVIK_WV2 remove_ZoomFactorChanged(Token token) = 0;
  TAVIK_WV2 SetBoundsAndZoomFactor(RECT bounds, double zoom) = 0;
  // Moves keyboard focus into the browser; this program only ever passes kMoveFocusProgrammatic.
  TAVIK_WV2 MoveFocus(MoveFocusReason reason) = 0;
  TAVIK_WV2 add_MoveFocusRequested(IUnusedHandler* handler, Token* token) = 0;
  TAVIK_WV2 remove_MoveFocusRequested(Token token) = 0;
  TAVIK_WV2 add_GotFocus(IUnusedHandler* handler, Token* token) = 0;
  TAVIK_WV2 remove_GotFocus(Token token) = 0;
  TAVIK_WV2 add_LostFocus(IUnusedHandler* handler, Token* token) = 0;
  TAVIK_WV2 remove_LostFocus(Token token) = 0;
  TAVIK_WV2 add_AcceleratorKeyPressed(IUnusedHandler* handler, Token* token) = 0;
  TAVIK_WV2 remove_AcceleratorKeyPressed(Token token) = 0;
  TAVIK_WV2 get_ParentWindow(HWND* parent) = 0;
  TAVIK_WV2 put_ParentWindow(HWND parent) = 0;
  TAVIK_WV2 NotifyParentWindowPositionChanged() = 0;
  // Ends the browser of this controller; the host calls it when a view is destroyed.
  TAVIK_WV2 Close() = 0;
  // The last slot listed, and the way from a controller to its browser.
  TAVIK_WV2 get_CoreWebView2(ICoreWebView2** view) = 0;
};

// Derives from the controller, so its two methods take the slots right after get_CoreWebView2. It
// is reached by QueryInterface with kIidController2, and the host checks that query before using
// it.
struct ICoreWebView2Controller2 : ICoreWebView2Controller {
  TAVIK_WV2 get_DefaultBackgroundColor(Color* color) = 0;
  TAVIK_WV2 put_DefaultBackgroundColor(Color color) = 0;
};

// Events the host subscribes to take IUnknown* handlers, so any handler object fits; the rest take
// IUnusedHandler* and only hold their slots.
struct ICoreWebView2 : IUnknown {
  TAVIK_WV2 get_Settings(ICoreWebView2Settings** settings) = 0;
  TAVIK_WV2 get_Source(LPWSTR* uri) = 0;
  // Starts a navigation to uri, which NavigationStarting handlers may still cancel.
  TAVIK_WV2 Navigate(LPCWSTR uri) = 0;
  TAVIK_WV2 NavigateToString(LPCWSTR html) = 0;
  TAVIK_WV2 add_NavigationStarting(IUnknown* handler, Token* token) = 0;
  TAVIK_WV2 remove_NavigationStarting(Token token) = 0;
  TAVIK_WV2 add_ContentLoading(IUnknown* handler, Token* token) = 0;
  TAVIK_WV2 remove_ContentLoading(Token token) = 0;
  TAVIK_WV2 add_SourceChanged(IUnusedHandler* handler, Token* token) = 0;
  TAVIK_WV2 remove_SourceChanged(Token token) = 0;
  TAVIK_WV2 add_HistoryChanged(IUnusedHandler* handler, Token* token) = 0;
  TAVIK_WV2 remove_HistoryChanged(Token token) = 0;
  TAVIK_WV2 add_NavigationCompleted(IUnknown* handler, Token* token) = 0;
  TAVIK_WV2 remove_NavigationCompleted(Token token) = 0;
  TAVIK_WV2 add_FrameNavigationStarting(IUnknown* handler, Token* token) = 0;
  TAVIK_WV2 remove_FrameNavigationStarting(Token token) = 0;
  TAVIK_WV2 add_FrameNavigationCompleted(IUnknown* handler, Token* token) = 0;
  TAVIK_WV2 remove_FrameNavigationCompleted(Token token) = 0;
  TAVIK_WV2 add_ScriptDialogOpening(IUnusedHandler* handler, Token* token) = 0;
  TAVIK_WV2 remove_ScriptDialogOpening(Token token) = 0;
  TAVIK_WV2 add_PermissionRequested(IUnusedHandler* handler, Token* token) = 0;
  TAVIK_WV2 remove_PermissionRequested(Token token) = 0;
  TAVIK_WV2 add_ProcessFailed(IUnknown* handler, Token* token) = 0;
  TAVIK_WV2 remove_ProcessFailed(Token token) = 0;
  // Installs a script for every new document; completion, with the script's id, comes later
  // through the handler's Invoke.
  TAVIK_WV2 AddScriptToExecuteOnDocumentCreated(LPCWSTR script, IUnknown* handler) = 0;
  TAVIK_WV2 RemoveScriptToExecuteOnDocumentCreated(LPCWSTR id) = 0;
  TAVIK_WV2 ExecuteScript(LPCWSTR script, IUnusedHandler* handler) = 0;
  TAVIK_WV2 CapturePreview(int32_t format, IStream* stream, IUnusedHandler* handler) = 0;
  TAVIK_WV2 Reload() = 0;
  // json must be the text of one JSON value; the page receives it as a message event.
  TAVIK_WV2 PostWebMessageAsJson(LPCWSTR json) = 0;
  TAVIK_WV2 PostWebMessageAsString(LPCWSTR text) = 0;
  TAVIK_WV2 add_WebMessageReceived(IUnknown* handler, Token* token) = 0;
  TAVIK_WV2 remove_WebMessageReceived(Token token) = 0;
  TAVIK_WV2 CallDevToolsProtocolMethod(LPCWSTR method, LPCWSTR params, IUnusedHandler* handler) = 0;
  TAVIK_WV2 get_BrowserProcessId(UINT32* id) = 0;
  TAVIK_WV2 get_CanGoBack(BOOL* can) = 0;
  TAVIK_WV2 get_CanGoForward(BOOL* can) = 0;
  TAVIK_WV2 GoBack() = 0;
  TAVIK_WV2 GoForward() = 0;
  TAVIK_WV2 GetDevToolsProtocolEventReceiver(LPCWSTR event, ICoreWebView2DevToolsProtocolEventReceiver** r) = 0;
  TAVIK_WV2 Stop() = 0;
  TAVIK_WV2 add_NewWindowRequested(IUnknown* handler, Token* token) = 0;
  TAVIK_WV2 remove_NewWindowRequested(Token token) = 0;
  TAVIK_WV2 add_DocumentTitleChanged(IUnusedHandler* handler, Token* token) = 0;
  TAVIK_WV2 remove_DocumentTitleChanged(Token token) = 0;
  TAVIK_WV2 get_DocumentTitle(LPWSTR* title) = 0;
  TAVIK_WV2 AddHostObjectToScript(LPCWSTR name, VARIANT* object) = 0;
  TAVIK_WV2 RemoveHostObjectFromScript(LPCWSTR name) = 0;
  TAVIK_WV2 OpenDevToolsWindow() = 0;
  TAVIK_WV2 add_ContainsFullScreenElementChanged(IUnusedHandler* handler, Token* token) = 0;
  TAVIK_WV2 remove_ContainsFullScreenElementChanged(Token token) = 0;
  TAVIK_WV2 get_ContainsFullScreenElement(BOOL* contains) = 0;
  // Only requests that match a filter added with AddWebResourceRequestedFilter reach this event's
  // handlers.
  TAVIK_WV2 add_WebResourceRequested(IUnknown* handler, Token* token) = 0;
  TAVIK_WV2 remove_WebResourceRequested(Token token) = 0;
  // uri may end in a wildcard, as the host's origin-wide filter does; kWebResourceContextAll
  // matches every kind of resource.
  TAVIK_WV2 AddWebResourceRequestedFilter(LPCWSTR uri, WebResourceContext context) = 0;
  TAVIK_WV2 RemoveWebResourceRequestedFilter(LPCWSTR uri, WebResourceContext context) = 0;
  TAVIK_WV2 add_WindowCloseRequested(IUnusedHandler* handler, Token* token) = 0;
  TAVIK_WV2 remove_WindowCloseRequested(Token token) = 0;
};

// Only the leading settings are declared; the host writes the status bar and developer tools ones.
struct ICoreWebView2Settings : IUnknown {
  TAVIK_WV2 get_IsScriptEnabled(BOOL* v) = 0;
  TAVIK_WV2 put_IsScriptEnabled(BOOL v) = 0;
  TAVIK_WV2 get_IsWebMessageEnabled(BOOL* v) = 0;
  TAVIK_WV2 put_IsWebMessageEnabled(BOOL v) = 0;
  TAVIK_WV2 get_AreDefaultScriptDialogsEnabled(BOOL* v) = 0;
  TAVIK_WV2 put_AreDefaultScriptDialogsEnabled(BOOL v) = 0;
  TAVIK_WV2 get_IsStatusBarEnabled(BOOL* v) = 0;
  TAVIK_WV2 put_IsStatusBarEnabled(BOOL v) = 0;
  TAVIK_WV2 get_AreDevToolsEnabled(BOOL* v) = 0;
  TAVIK_WV2 put_AreDevToolsEnabled(BOOL v) = 0;
};

struct ICoreWebView2WebMessageReceivedEventArgs : IUnknown {
  // The address of the document that posted the message.
  TAVIK_WV2 get_Source(LPWSTR* source) = 0;
  TAVIK_WV2 get_WebMessageAsJson(LPWSTR* json) = 0;
  // The host treats a failed call or a null result as a message that was not a string.
  TAVIK_WV2 TryGetWebMessageAsString(LPWSTR* text) = 0;
};

// Made by the environment and handed back; only held here.
struct ICoreWebView2WebResourceResponse : IUnknown {};

// The host reads only get_Uri, to decide whether to serve the request and what to serve.
struct ICoreWebView2WebResourceRequest : IUnknown {
  TAVIK_WV2 get_Uri(LPWSTR* uri) = 0;
  TAVIK_WV2 put_Uri(LPCWSTR uri) = 0;
  TAVIK_WV2 get_Method(LPWSTR* method) = 0;
};

struct ICoreWebView2WebResourceRequestedEventArgs : IUnknown {
  TAVIK_WV2 get_Request(ICoreWebView2WebResourceRequest** request) = 0;
  TAVIK_WV2 get_Response(ICoreWebView2WebResourceResponse** response) = 0;
  // A response set here answers the request instead of the network; the host leaves it unset for
  // addresses outside the program's origin.
  TAVIK_WV2 put_Response(ICoreWebView2WebResourceResponse* response) = 0;
};

// The host reads get_Uri and sets put_Cancel; the four getters in between keep put_Cancel at the
// sixth slot after IUnknown.
struct ICoreWebView2NavigationStartingEventArgs : IUnknown {
  TAVIK_WV2 get_Uri(LPWSTR* uri) = 0;
  TAVIK_WV2 get_IsUserInitiated(BOOL* v) = 0;
  TAVIK_WV2 get_IsRedirected(BOOL* v) = 0;
  TAVIK_WV2 get_RequestHeaders(ICoreWebView2HttpRequestHeaders** headers) = 0;
  TAVIK_WV2 get_Cancel(BOOL* cancel) = 0;
  TAVIK_WV2 put_Cancel(BOOL cancel) = 0;
};

// put_Handled with TRUE and no put_NewWindow is how the host keeps a page from opening any window.
struct ICoreWebView2NewWindowRequestedEventArgs : IUnknown {
  TAVIK_WV2 get_Uri(LPWSTR* uri) = 0;
  TAVIK_WV2 put_NewWindow(ICoreWebView2* view) = 0;
  TAVIK_WV2 get_NewWindow(ICoreWebView2** view) = 0;
  TAVIK_WV2 put_Handled(BOOL handled) = 0;
};

struct ICoreWebView2NavigationCompletedEventArgs : IUnknown {
  // Read once per completed navigation; only a success runs the page's on_loaded.
  TAVIK_WV2 get_IsSuccess(BOOL* success) = 0;
};

// The handlers this program implements: one Invoke after IUnknown's three.
struct ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler : IUnknown {
  // The environment is usable only when result succeeded and the pointer is not null, which
  // create_environment checks.
  TAVIK_WV2 Invoke(HRESULT result, ICoreWebView2Environment* environment) = 0;
};
struct ICoreWebView2CreateCoreWebView2ControllerCompletedHandler : IUnknown {
  // Reports the controller for one CreateCoreWebView2Controller call; the host logs a failure and
  // gives up on that window.
  TAVIK_WV2 Invoke(HRESULT result, ICoreWebView2Controller* controller) = 0;
};
struct ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler : IUnknown {
  // id names the installed script for RemoveScriptToExecuteOnDocumentCreated; the host ignores it.
  TAVIK_WV2 Invoke(HRESULT result, LPCWSTR id) = 0;
};
struct ICoreWebView2WebMessageReceivedEventHandler : IUnknown {
  // Event handlers get the sending browser first; the host's handlers ignore it and work from
  // their captured state.
  TAVIK_WV2 Invoke(ICoreWebView2* sender, ICoreWebView2WebMessageReceivedEventArgs* args) = 0;
};
struct ICoreWebView2WebResourceRequestedEventHandler : IUnknown {
  TAVIK_WV2 Invoke(ICoreWebView2* sender, ICoreWebView2WebResourceRequestedEventArgs* args) = 0;
};
struct ICoreWebView2NavigationStartingEventHandler : IUnknown {
  TAVIK_WV2 Invoke(ICoreWebView2* sender, ICoreWebView2NavigationStartingEventArgs* args) = 0;
};
struct ICoreWebView2NewWindowRequestedEventHandler : IUnknown {
  TAVIK_WV2 Invoke(ICoreWebView2* sender, ICoreWebView2NewWindowRequestedEventArgs* args) = 0;
};
struct ICoreWebView2NavigationCompletedEventHandler : IUnknown {
  TAVIK_WV2 Invoke(ICoreWebView2* sender, ICoreWebView2NavigationCompletedEventArgs* args) = 0;
};
struct ICoreWebView2ContentLoadingEventHandler : IUnknown {
  TAVIK_WV2 Invoke(ICoreWebView2* sender, IUnknown* args) = 0;  // the arguments are not read
};
struct ICoreWebView2ProcessFailedEventHandler : IUnknown {
  TAVIK_WV2 Invoke(ICoreWebView2* sender, IUnknown* args) = 0;  // the arguments are not read
};

#undef TAVIK_WV2

// The IIDs of the interfaces asked for by QueryInterface and of the handlers
// (which answer QueryInterface for their own).
inline constexpr GUID kIidEnvironment = {0xb96d755e, 0x0319, 0x4e92, {0xa2, 0x96, 0x23, 0x43, 0x6f, 0x46, 0xa1, 0xfc}};
// Asked for on a controller to reach ICoreWebView2Controller2.
inline constexpr GUID kIidController2 = {0xc979903e, 0xd4ca, 0x4228, {0x92, 0xeb, 0x47, 0xee, 0x3f, 0xa9, 0x6e, 0xab}};

// Selects a handler interface's IID by its type, so code that is generic over the handler
// interface can answer QueryInterface for it.
template <class Interface>
inline constexpr GUID kHandlerIid{};
// There is one specialisation for each of the ten handler interfaces above. Each must match its
// interface exactly, since the runtime queries the handler object for it.
template <>
inline constexpr GUID kHandlerIid<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler> = {
    0x4e8a3389, 0xc9d8, 0x4bd2, {0xb6, 0xb5, 0x12, 0x4f, 0xee, 0x6c, 0xc1, 0x4d}};
template <>
inline constexpr GUID kHandlerIid<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler> = {
    0x6c4819f3, 0xc9b7, 0x4260, {0x81, 0x27, 0xc9, 0xf5, 0xbd, 0xe7, 0xf6, 0x8c}};
template <>
inline constexpr GUID kHandlerIid<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler> = {
    0xb99369f3, 0x9b11, 0x47b5, {0xbc, 0x6f, 0x8e, 0x78, 0x95, 0xfc, 0xea, 0x17}};
template <>
inline constexpr GUID kHandlerIid<ICoreWebView2WebMessageReceivedEventHandler> = {
    0x57213f19, 0x00e6, 0x49fa, {0x8e, 0x07, 0x89, 0x8e, 0xa0, 0x1e, 0xcb, 0xd2}};
template <>
inline constexpr GUID kHandlerIid<ICoreWebView2WebResourceRequestedEventHandler> = {
    0xab00b74c, 0x15f1, 0x4646, {0x80, 0xe8, 0xe7, 0x63, 0x41, 0xd2, 0x5d, 0x71}};
template <>
inline constexpr GUID kHandlerIid<ICoreWebView2NavigationStartingEventHandler> = {
    0x9adbe429, 0xf36d, 0x432b, {0x9d, 0xdc, 0xf8, 0x88, 0x1f, 0xbd, 0x76, 0xe3}};
template <>
inline constexpr GUID kHandlerIid<ICoreWebView2NewWindowRequestedEventHandler> = {
    0xd4c185fe, 0xc81c, 0x4989, {0x97, 0xaf, 0x2d, 0x3f, 0xa7, 0xab, 0x56, 0x51}};
template <>
inline constexpr GUID kHandlerIid<ICoreWebView2NavigationCompletedEventHandler> = {
    0xd33a35bf, 0x1c49, 0x4f98, {0x93, 0xab, 0x00, 0x6e, 0x05, 0x33, 0xfe, 0x1c}};
template <>
inline constexpr GUID kHandlerIid<ICoreWebView2ContentLoadingEventHandler> = {
    0x364471e7, 0xf2be, 0x4910, {0xbd, 0xba, 0xd7, 0x20, 0x77, 0xd5, 0x1c, 0x4b}};
template <>
inline constexpr GUID kHandlerIid<ICoreWebView2ProcessFailedEventHandler> = {
    0x79e0aea4, 0x990b, 0x42d9, {0xaa, 0x1d, 0x0f, 0xcc, 0x2e, 0x5b, 0xc7, 0xf1}};

// The loader's and the runtime DLL's entry points (stdcall, C names).
using CreateEnvironmentWithOptionsFn = HRESULT(WINAPI*)(PCWSTR browser_folder, PCWSTR user_data_folder,
                                                         ICoreWebView2EnvironmentOptions* options,
                                                         ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler*);
using CreateEnvironmentInternalFn = HRESULT(WINAPI*)(BOOL unknown_flag, int runtime_type, PCWSTR user_data_folder,
                                                      IUnknown* options,
                                                      ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler*);

}  // namespace tavik::platform::wv2
