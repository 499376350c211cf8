/*
 * Lists the microphone failure kinds as alternatives of one variant, built through the named
 * factories, and turns each into the text shown to the user.
 */
#pragma once
// The microphone's failures, with their user texts.

#include <string>
#include <variant>

namespace tavik {

struct MicError {
  struct NoDevice {};
  struct Other {
    std::string text;
  };
  struct PermissionDenied {};
  struct NotRecording {};
  std::variant<NoDevice, Other, PermissionDenied, NotRecording> kind;

  static MicError no_device() { return {NoDevice{}}; }
  static MicError other(std::string text) { return {Other{std::move(text)}}; }
  static MicError permission_denied() { return {PermissionDenied{}}; }
  static MicError not_recording() { return {NotRecording{}}; }

  // Visits the active alternative: each kind has a fixed text, and only Other adds the text it
  // carries, after a fixed prefix.
  std::string describe() const {
    struct V {
      std::string operator()(const NoDevice&) const { return "no microphone found"; }
      std::string operator()(const Other& o) const { return "microphone error: " + o.text; }
      std::string operator()(const PermissionDenied&) const {
        return "Allow microphone access in Settings \u2192 Privacy & security \u2192 Microphone";
      }
      std::string operator()(const NotRecording&) const { return "not recording"; }
    };
    return std::visit(V{}, kind);
  }
};

}  // namespace tavik
