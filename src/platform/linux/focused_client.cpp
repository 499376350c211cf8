/*
 * Finds the X client window that has the input focus, whether it answers _NET_WM_PING, and its
 * process id when the client runs on this machine. intern_client_atoms supplies the atoms that
 * find_focused_client needs, so it must be called first. The search walks from the focus window up
 * through its parents to the one with WM_STATE. Failing that, it takes the top level if it has
 * WM_PROTOCOLS, and then the root's _NET_ACTIVE_WINDOW. Each helper makes one blocking request and
 * reply, and turns a missing reply into none or 0, so a window that vanishes midway gives an empty
 * or partial result.
 */
#include "platform/linux/focused_client.h"

#include <unistd.h>

#include <xcb/res.h>

#include <cstring>
#include <string>

#include "platform/linux/owners.h"

namespace tavik::platform {

namespace {

xcb_atom_t intern(xcb_connection_t* conn, const char* name) {
  // only_if_exists is 0, so a name the server does not know yet is created; a failed reply gives
  // XCB_ATOM_NONE.
  Malloced<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(
      conn, xcb_intern_atom(conn, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr));
  return reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
}

bool has_property(xcb_connection_t* conn, xcb_window_t w, xcb_atom_t property) {
  Malloced<xcb_get_property_reply_t> reply(
      xcb_get_property_reply(conn, xcb_get_property(conn, 0, w, property, XCB_GET_PROPERTY_TYPE_ANY, 0, 0), nullptr));
  return reply && reply->type != XCB_ATOM_NONE;
}

bool lists_atom(xcb_connection_t* conn, xcb_window_t w, xcb_atom_t property, xcb_atom_t wanted) {
  Malloced<xcb_get_property_reply_t> reply(
      xcb_get_property_reply(conn, xcb_get_property(conn, 0, w, property, XCB_ATOM_ATOM, 0, 64), nullptr));
  if (!reply || reply->format != 32) return false;
  auto* atoms = static_cast<const xcb_atom_t*>(xcb_get_property_value(reply.get()));
  // The value length is in bytes; for example, 12 bytes hold 3 atoms.
  int n = xcb_get_property_value_length(reply.get()) / 4;
  for (int i = 0; i < n; ++i) {
    if (atoms[i] == wanted) return true;
  }
  return false;
}

xcb_window_t parent_of(xcb_connection_t* conn, xcb_window_t w) {
  Malloced<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(conn, xcb_query_tree(conn, w), nullptr));
  // None when the query fails, which ends the walk in find_focused_client.
  return tree ? tree->parent : xcb_window_t{XCB_WINDOW_NONE};
}

xcb_window_t active_window(xcb_connection_t* conn, xcb_window_t root, xcb_atom_t net_active_window) {
  Malloced<xcb_get_property_reply_t> reply(xcb_get_property_reply(
      conn, xcb_get_property(conn, 0, root, net_active_window, XCB_ATOM_WINDOW, 0, 1), nullptr));
  // Needs one whole 32-bit window id; anything shorter or of another format counts as no active
  // window.
  if (!reply || reply->format != 32 || xcb_get_property_value_length(reply.get()) < 4) return XCB_WINDOW_NONE;
  return *static_cast<const xcb_window_t*>(xcb_get_property_value(reply.get()));
}

// The X server knows the process of a client on a local connection (the
// X-Resource extension); a window whose client gives no _NET_WM_PID (Tk)
// is found so too.
uint32_t pid_from_server(xcb_connection_t* conn, xcb_window_t w) {
  const xcb_query_extension_reply_t* res = xcb_get_extension_data(conn, &xcb_res_id);
  if (!res || !res->present) return 0;
  // Asks only for the local process id of the client that owns w.
  xcb_res_client_id_spec_t spec{w, XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID};
  Malloced<xcb_res_query_client_ids_reply_t> reply(
      xcb_res_query_client_ids_reply(conn, xcb_res_query_client_ids(conn, 1, &spec), nullptr));
  if (!reply) return 0;
  // Takes the first value that carries the PID mask and has at least one number.
  for (auto it = xcb_res_query_client_ids_ids_iterator(reply.get()); it.rem; xcb_res_client_id_value_next(&it)) {
    if ((it.data->spec.mask & XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID) &&
        xcb_res_client_id_value_value_length(it.data) >= 1) {
      return *xcb_res_client_id_value_value(it.data);
    }
  }
  return 0;
}

uint32_t local_pid_of(xcb_connection_t* conn, xcb_window_t w, xcb_atom_t net_wm_pid) {
  if (uint32_t pid = pid_from_server(conn, w)) return pid;
  Malloced<xcb_get_property_reply_t> machine(xcb_get_property_reply(
      conn, xcb_get_property(conn, 0, w, XCB_ATOM_WM_CLIENT_MACHINE, XCB_ATOM_STRING, 0, 64), nullptr));
  // A process id is only meaningful on the machine that made it, so _NET_WM_PID is used only when
  // WM_CLIENT_MACHINE names this host.
  if (!machine || machine->format != 8) return 0;
  std::string name(static_cast<const char*>(xcb_get_property_value(machine.get())),
                   static_cast<size_t>(xcb_get_property_value_length(machine.get())));
  char host[256] = "";
  // host starts zeroed and gethostname gets one byte less than its size, so the last byte stays
  // zero and the name ends even if cut short.
  if (::gethostname(host, sizeof host - 1) != 0 || name != host) return 0;
  Malloced<xcb_get_property_reply_t> pid(
      xcb_get_property_reply(conn, xcb_get_property(conn, 0, w, net_wm_pid, XCB_ATOM_CARDINAL, 0, 1), nullptr));
  if (!pid || pid->format != 32 || xcb_get_property_value_length(pid.get()) < 4) return 0;
  return *static_cast<const uint32_t*>(xcb_get_property_value(pid.get()));
}

}  // namespace

ClientAtoms intern_client_atoms(xcb_connection_t* conn) {
  return {intern(conn, "WM_STATE"), intern(conn, "WM_PROTOCOLS"), intern(conn, "_NET_WM_PING"),
          intern(conn, "_NET_ACTIVE_WINDOW"), intern(conn, "_NET_WM_PID")};
}

FocusedClient find_focused_client(xcb_connection_t* conn, xcb_window_t root, const ClientAtoms& atoms) {
  Malloced<xcb_get_input_focus_reply_t> focus(xcb_get_input_focus_reply(conn, xcb_get_input_focus(conn), nullptr));
  xcb_window_t client = XCB_WINDOW_NONE, top = XCB_WINDOW_NONE;
  // A toolkit's focus window is a child of its top level (GTK's focus proxy,
  // xterm's text window): walk up to the window that has WM_STATE. Without
  // a window manager no window has it: the top level itself, if it speaks
  // the WM protocols.
  for (xcb_window_t w = focus ? focus->focus : xcb_window_t{XCB_WINDOW_NONE};
       w != XCB_WINDOW_NONE && w != XCB_INPUT_FOCUS_POINTER_ROOT && w != root; w = parent_of(conn, w)) {
    if (has_property(conn, w, atoms.wm_state)) {
      client = w;
      break;
    }
    // Ends as the highest window below the root that was reached without finding WM_STATE.
    top = w;
  }
  if (client == XCB_WINDOW_NONE && top != XCB_WINDOW_NONE && has_property(conn, top, atoms.wm_protocols)) client = top;
  if (client == XCB_WINDOW_NONE) client = active_window(conn, root, atoms.net_active_window);
  // No candidate at all gives an empty FocusedClient.
  if (client == XCB_WINDOW_NONE) return {};
  return {client, lists_atom(conn, client, atoms.wm_protocols, atoms.net_wm_ping),
          local_pid_of(conn, client, atoms.net_wm_pid)};
}

}  // namespace tavik::platform
