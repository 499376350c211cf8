#pragma once
// The records as JSON: the file text as written, and the strict decoding of
// a parsed document with the rules of the settings and session files.

#include <string>

#include "core/json_reader.h"
#include "core/result.h"
#include "settings/settings.h"

namespace tavik {

std::string settings_to_json(const Settings& settings);
std::string session_to_json(const Session& session);

// The error is the reader's description, with line and column. An object
// with members none of which is a field of the record is not this program's
// file: a fault, not the defaults.
Result<Settings, std::string> settings_from_json(std::string_view text);
Result<Session, std::string> session_from_json(std::string_view text);

// The members of the settings record in field order, for the state record.
JsonValue settings_to_value(const Settings& settings);

}  // namespace tavik
