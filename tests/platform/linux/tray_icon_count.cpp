#include "platform/linux/tray_icon_count.h"

#include <gio/gio.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <memory>

namespace tavik::test {

namespace {

template <class T>
using Reply = std::unique_ptr<T, decltype(&std::free)>;

bool is_ours(xcb_connection_t* c, xcb_window_t w) {
  Reply<xcb_get_property_reply_t> prop(
      xcb_get_property_reply(c, xcb_get_property(c, 0, w, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 0, 64), nullptr),
      &std::free);
  if (!prop || prop->format != 8) return false;
  int length = xcb_get_property_value_length(prop.get());
  const char* value = static_cast<const char*>(xcb_get_property_value(prop.get()));
  return length >= 11 && std::memcmp(value, "tavik-tray", 11) == 0;  // the instance name and its NUL
}

void walk(xcb_connection_t* c, xcb_window_t root, xcb_window_t window, std::vector<LegacyIcon>& out) {
  Reply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(c, xcb_query_tree(c, window), nullptr), &std::free);
  if (!tree) return;  // gone meanwhile
  xcb_window_t* children = xcb_query_tree_children(tree.get());
  for (int i = 0; i < xcb_query_tree_children_length(tree.get()); ++i) {
    xcb_window_t child = children[i];
    if (is_ours(c, child)) {
      LegacyIcon icon{.window = child, .parent = window};
      Reply<xcb_get_window_attributes_reply_t> attributes(
          xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, child), nullptr), &std::free);
      Reply<xcb_get_geometry_reply_t> geometry(xcb_get_geometry_reply(c, xcb_get_geometry(c, child), nullptr),
                                               &std::free);
      Reply<xcb_translate_coordinates_reply_t> at(
          xcb_translate_coordinates_reply(c, xcb_translate_coordinates(c, child, root, 0, 0), nullptr), &std::free);
      if (!attributes || !geometry || !at) continue;
      icon.viewable = attributes->map_state == XCB_MAP_STATE_VIEWABLE;
      icon.width = geometry->width;
      icon.height = geometry->height;
      icon.x = at->dst_x;
      icon.y = at->dst_y;
      out.push_back(icon);
    }
    walk(c, root, child, out);
  }
}

}  // namespace

std::vector<LegacyIcon> legacy_icons(const std::string& display) {
  std::vector<LegacyIcon> out;
  xcb_connection_t* c = xcb_connect(display.c_str(), nullptr);
  if (!xcb_connection_has_error(c)) {
    xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    // Not grabbed: that would stop the tray and the hosts meanwhile. A
    // window that goes during the walk is passed over.
    walk(c, root, root, out);
  }
  xcb_disconnect(c);
  return out;
}

std::vector<LegacyIcon> docked_legacy_icons(const std::string& display) {
  xcb_connection_t* c = xcb_connect(display.c_str(), nullptr);
  xcb_window_t root = xcb_connection_has_error(c) ? 0 : xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
  xcb_disconnect(c);
  std::vector<LegacyIcon> docked;
  for (const LegacyIcon& icon : legacy_icons(display)) {
    if (icon.parent != root && icon.viewable && icon.width > 1 && icon.height > 1) docked.push_back(icon);
  }
  return docked;
}

namespace {

GDBusConnection* connect_to(const std::string& bus_address) {
  return g_dbus_connection_new_for_address_sync(bus_address.c_str(),
                                                GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                                     G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                                                nullptr, nullptr, nullptr);
}

void disconnect(GDBusConnection* c) {
  g_dbus_connection_close_sync(c, nullptr, nullptr);
  g_object_unref(c);
}

}  // namespace

bool tray_manager_present(const std::string& display) {
  xcb_connection_t* c = xcb_connect(display.c_str(), nullptr);
  bool present = false;
  if (!xcb_connection_has_error(c)) {
    const char name[] = "_NET_SYSTEM_TRAY_S0";
    Reply<xcb_intern_atom_reply_t> atom(xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, sizeof name - 1, name), nullptr),
                                        &std::free);
    if (atom) {
      Reply<xcb_get_selection_owner_reply_t> owner(
          xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, atom->atom), nullptr), &std::free);
      present = owner && owner->owner != XCB_WINDOW_NONE;
    }
  }
  xcb_disconnect(c);
  return present;
}

bool watcher_present(const std::string& bus_address) {
  GDBusConnection* c = connect_to(bus_address);
  if (!c) return false;
  GVariant* r = g_dbus_connection_call_sync(c, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                            "NameHasOwner", g_variant_new("(s)", "org.kde.StatusNotifierWatcher"),
                                            G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
  gboolean owned = FALSE;
  if (r) {
    g_variant_get(r, "(b)", &owned);
    g_variant_unref(r);
  }
  disconnect(c);
  return owned;
}

std::vector<std::string> registered_items(const std::string& bus_address) {
  std::vector<std::string> items;
  GDBusConnection* c = connect_to(bus_address);
  if (!c) return items;
  GVariant* reply = g_dbus_connection_call_sync(
      c, "org.kde.StatusNotifierWatcher", "/StatusNotifierWatcher", "org.freedesktop.DBus.Properties", "Get",
      g_variant_new("(ss)", "org.kde.StatusNotifierWatcher", "RegisteredStatusNotifierItems"), G_VARIANT_TYPE("(v)"),
      G_DBUS_CALL_FLAGS_NO_AUTO_START, 5000, nullptr, nullptr);
  if (reply) {
    GVariant* value = nullptr;
    g_variant_get(reply, "(v)", &value);
    if (g_variant_is_of_type(value, G_VARIANT_TYPE_STRING_ARRAY)) {
      gsize n = 0;
      const gchar** strings = g_variant_get_strv(value, &n);
      for (gsize i = 0; i < n; ++i) items.emplace_back(strings[i]);
      g_free(strings);
    }
    g_variant_unref(value);
    g_variant_unref(reply);
  }
  disconnect(c);
  return items;
}

std::vector<std::string> item_menu(const std::string& bus_address) {
  std::vector<std::string> entries;
  GDBusConnection* c = connect_to(bus_address);
  if (!c) return entries;
  std::string item;
  if (GVariant* names = g_dbus_connection_call_sync(
          c, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "ListNames", nullptr,
          G_VARIANT_TYPE("(as)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr)) {
    GVariantIter* iter = nullptr;
    const gchar* name = nullptr;
    g_variant_get(names, "(as)", &iter);
    while (item.empty() && g_variant_iter_next(iter, "&s", &name)) {
      if (g_str_has_prefix(name, "org.kde.StatusNotifierItem-")) item = name;
    }
    g_variant_iter_free(iter);
    g_variant_unref(names);
  }
  std::string menu_path;
  if (!item.empty()) {
    if (GVariant* menu = g_dbus_connection_call_sync(
            c, item.c_str(), "/StatusNotifierItem", "org.freedesktop.DBus.Properties", "Get",
            g_variant_new("(ss)", "org.kde.StatusNotifierItem", "Menu"), G_VARIANT_TYPE("(v)"),
            G_DBUS_CALL_FLAGS_NO_AUTO_START, 5000, nullptr, nullptr)) {
      GVariant* value = nullptr;
      g_variant_get(menu, "(v)", &value);
      if (g_variant_is_of_type(value, G_VARIANT_TYPE_OBJECT_PATH)) menu_path = g_variant_get_string(value, nullptr);
      g_variant_unref(value);
      g_variant_unref(menu);
    }
  }
  GVariant* layout =
      menu_path.empty() ? nullptr
                        : g_dbus_connection_call_sync(
                              c, item.c_str(), menu_path.c_str(), "com.canonical.dbusmenu", "GetLayout",
                              g_variant_new("(ii@as)", 0, -1, g_variant_new_strv(nullptr, 0)),
                              G_VARIANT_TYPE("(u(ia{sv}av))"), G_DBUS_CALL_FLAGS_NO_AUTO_START, 5000, nullptr, nullptr);
  if (layout) {
    GVariant* root = g_variant_get_child_value(layout, 1);
    GVariant* children = g_variant_get_child_value(root, 2);
    for (gsize i = 0; i < g_variant_n_children(children); ++i) {
      GVariant* boxed = g_variant_get_child_value(children, i);
      GVariant* child = g_variant_get_variant(boxed);
      GVariant* props = g_variant_get_child_value(child, 1);
      const gchar* label = nullptr;
      const gchar* type = nullptr;
      gboolean enabled = TRUE;
      g_variant_lookup(props, "label", "&s", &label);
      g_variant_lookup(props, "type", "&s", &type);
      g_variant_lookup(props, "enabled", "b", &enabled);
      std::string text = type && std::string(type) == "separator" ? "---" : (label ? label : "");
      if (!enabled) text += " (disabled)";
      entries.push_back(text);
      g_variant_unref(props);
      g_variant_unref(child);
      g_variant_unref(boxed);
    }
    g_variant_unref(children);
    g_variant_unref(root);
    g_variant_unref(layout);
  }
  disconnect(c);
  return entries;
}

}  // namespace tavik::test
