#pragma once
// The KeySender of X11: XTest key events on a connection of its own.
//
// A Unicode event types its character: with the keycode and shift level the
// keymap has for it, else on a spare keycode bound to it for the moment (a
// surrogate pair types its one character). Other events press the key of
// their virtual-key code; 0xE8 presses a keycode that carries no symbol.
// A group with anything but 0xE8 in it is held back while a modifier is held
// (see held_back_for_modifiers), so that typed characters never become
// shortcuts. Such a group is sent with the X server held (a grab for one
// round trip and the group's keys): its keys are chosen by the layout, group
// and keymap in force when they arrive, whatever other clients switch
// meanwhile.
//
// Clients translate keys with their own copy of the keymap, read late. So
// the characters that upcoming_text() announces are bound in batches, as
// many as the spare keycodes hold, and around each batch the sender waits,
// with the hold let go, for the focused client: before a keycode it has
// typed on is rebound, until the client has read those keys; after the
// change, until it has applied it. A client that lists _NET_WM_PING shows
// both by answering a ping (at most 5 s; a client that does not answer in
// time is taken as hung and typing goes on); one that does not (xterm,
// urxvt, Tk) re-reads the keymap as it translates a key, and a keycode it
// typed on is rebound only 500 ms after its last key and, for a client of
// this machine, once its process is idle (process_idle.h; at most 5 s). The held modifiers are
// read again under the new hold after every such wait. Stop signals never
// stop the process inside a hold (hold_stop_signals.h).

#include <memory>
#include <string>

#include "core/result.h"
#include "platform/key_sender.h"

namespace tavik::platform {

// Opens the display named by DISPLAY; says why when there is none, it cannot
// be opened, or it lacks the XTest or XKB extension.
Result<std::unique_ptr<KeySender>, std::string> create_xtest_key_sender();

}  // namespace tavik::platform
