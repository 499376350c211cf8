#pragma once
// The records as JSON: the file text as written, and the strict decoding of
// a parsed document with the rules of the settings and session files.

#include <string>
#include <vector>

#include "core/json_reader.h"
#include "core/json_record.h"
#include "core/result.h"
#include "settings/settings.h"

namespace tavik {

std::string settings_to_json(const Settings& settings);
std::string session_to_json(const Session& session);

// The error is the reader's description, with line and column. Unknown
// members are skipped; with NoKnownMember::Fault an object that has members
// but none of the record's is not this program's file (what a link leads to
// may be any program's JSON): a fault, not the defaults.
Result<Settings, std::string> settings_from_json(std::string_view text,
                                                 NoKnownMember no_known = NoKnownMember::Record);
Result<Session, std::string> session_from_json(std::string_view text, NoKnownMember no_known = NoKnownMember::Record);

// The names of an object's members, each as a JSON string, when it has
// members and none is a field of the settings record (a file from another
// version or written by hand, whose members all get skipped); empty
// otherwise, and for text that is no object.
std::vector<std::string> settings_members_none_known(std::string_view text);

// The members of the settings record in field order, for the state record.
JsonValue settings_to_value(const Settings& settings);

}  // namespace tavik
