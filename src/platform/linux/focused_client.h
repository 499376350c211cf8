#pragma once
// The top-level client window that has the keyboard focus, as a typist sees
// it: the window with WM_STATE at or above the focus window, else the
// window manager's _NET_ACTIVE_WINDOW; and whether it answers the window
// manager's ping (_NET_WM_PING among its WM_PROTOCOLS). X errors (a window
// gone meanwhile) come back as replies and read as "no such window".
//
// The caller's thread; a few round trips on `conn`.

#include <xcb/xcb.h>

namespace tavik::platform {

struct ClientAtoms {
  xcb_atom_t wm_state = XCB_ATOM_NONE;
  xcb_atom_t wm_protocols = XCB_ATOM_NONE;
  xcb_atom_t net_wm_ping = XCB_ATOM_NONE;
  xcb_atom_t net_active_window = XCB_ATOM_NONE;
  xcb_atom_t net_wm_pid = XCB_ATOM_NONE;
};
ClientAtoms intern_client_atoms(xcb_connection_t* conn);

struct FocusedClient {
  xcb_window_t window = XCB_WINDOW_NONE;  // none: no client has the focus
  bool answers_ping = false;
  // Its process when it runs on this machine: as the X server knows it
  // (X-Resource), else _NET_WM_PID when WM_CLIENT_MACHINE is this host's
  // name; 0 when unknown.
  uint32_t local_pid = 0;
};
FocusedClient find_focused_client(xcb_connection_t* conn, xcb_window_t root, const ClientAtoms& atoms);

}  // namespace tavik::platform
