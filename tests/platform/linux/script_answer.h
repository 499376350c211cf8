#pragma once
// A page script's answer as text, for tests that run scripts in a web view.
// The callback owns a share of the record, so a page that answers only after
// the test stopped waiting writes into nothing that is gone.

#include <webkit2/webkit2.h>

#include <memory>
#include <string>

namespace tavik::test {

struct ScriptAnswer {
  bool done = false;
  std::string text;  // the value as text, or "error: " and the reason
};

using ScriptFinish = JSCValue* (*)(WebKitWebView*, GAsyncResult*, GError**);

// The callback for webkit_web_view_evaluate_javascript() or
// webkit_web_view_call_async_javascript_function(), given the matching
// finish function; its data comes from script_answer_data().
template <ScriptFinish finish>
void receive_script_answer(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<std::shared_ptr<ScriptAnswer>> answer(static_cast<std::shared_ptr<ScriptAnswer>*>(data));
  GError* error = nullptr;
  if (JSCValue* v = finish(WEBKIT_WEB_VIEW(source), result, &error)) {
    gchar* text = jsc_value_to_string(v);
    (*answer)->text = text ? text : "";
    g_free(text);
    g_object_unref(v);
  } else {
    (*answer)->text = std::string("error: ") + (error ? error->message : "?");
    if (error) g_error_free(error);
  }
  (*answer)->done = true;
}

inline gpointer script_answer_data(const std::shared_ptr<ScriptAnswer>& answer) {
  return new std::shared_ptr<ScriptAnswer>(answer);
}

}  // namespace tavik::test
