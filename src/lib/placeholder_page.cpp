/*
 * Serves a built-in page and its script from memory. The script reads its window label from the
 * bridge and shows it. It also marks the document so that the indicator window gets a transparent
 * background. Finally it subscribes to three events and lists each one newest first.
 */
#include "lib/placeholder_page.h"

namespace tavik {

namespace {

constexpr const char* kPage = R"HTML(<!doctype html>
<html lang="en">
<head>
<meta charset="UTF-8">
<meta name="viewport" content="width=device-width, initial-scale=1.0">
<title>Tavik</title>
<style>
  body { font: 14px sans-serif; margin: 12px; }
  html[data-window="indicator"], html[data-window="indicator"] body { background: transparent; overflow: hidden; }
  #events { padding-left: 1.2em; }
</style>
<script type="module" src="/placeholder.js"></script>
</head>
<body>
<h1 id="label"></h1>
<ul id="events"></ul>
</body>
</html>
)HTML";

// At most 20 entries are kept; the oldest are removed from the end. A listen call that fails is
// left without notice.
constexpr const char* kScript = R"JS(const bridge = window.__TAVIK__;
const label = bridge.metadata.currentWebview.label;
document.documentElement.dataset.window = label;
document.getElementById("label").textContent = label;
const list = document.getElementById("events");
function show(e) {
  const item = document.createElement("li");
  item.textContent = e.event + ": " + JSON.stringify(e.payload);
  list.prepend(item);
  while (list.children.length > 20) list.lastElementChild.remove();
}
for (const event of ["state-changed", "status", "voice-level"]) {
  const handler = bridge.registerCallback(show);
  bridge.invoke("plugin:event|listen", { event, target: { kind: "Any" }, handler }).catch(() => {});
}
)JS";

class PlaceholderAssets final : public AssetProvider {
 public:
  std::optional<AssetResponse> serve(std::string_view path) override {
    // The script goes out with no policy, while the page carries kPlaceholderPolicy.
    if (path == "/placeholder.js") return AssetResponse{kScript, "text/javascript", std::nullopt};
    // Every other path under the origin is the page.
    return AssetResponse{kPage, "text/html", std::string(kPlaceholderPolicy)};
  }
};

}  // namespace

// Each call makes a new provider, and the provider holds no state.
std::shared_ptr<AssetProvider> placeholder_assets() { return std::make_shared<PlaceholderAssets>(); }

}  // namespace tavik
