// The lines that tell the operator what a run's messages leave open: which
// argument was ignored, where a key list came from, which code list a run
// keeps, why the database could not be read. Each goes after (or, for a
// question, before) the message it belongs to, on a line of its own.
#pragma once

#include <string>

namespace codepregen {

// Argument 2 of a generation run that is neither "/max" nor "/local": the
// run goes on without it.
std::string IgnoredArgumentHint(const std::string& argument);

// A generation run's argument 2 that plainly meant the switch |meant|
// ("/verify/max", "--help" after a length): the run ends before the login
// with this message.
std::string RefusedArgumentMessage(const std::string& argument, const std::string& meant);

// Before the local-mode question: what a run without the database leaves
// unchecked, and how to check it afterwards.
std::string LocalModeHint(const std::string& length_text);

// After a failure of the key list |keys|: where it came from, what is wrong
// with it and what it should look like.
std::string KeyListHint(const std::string& keys, bool from_command_line);

// A run that keeps |code_list_file| while the settings key (at
// |key_location|) names |recorded_folder| as the program's folder.
std::string OtherCodeListHint(const std::string& code_list_file, const std::string& recorded_folder,
                              const std::string& key_location);

// After "No Data Base": the reason the database gave, its lines joined by
// "; " into one, shown with control characters escaped.
std::string DatabaseReasonHint(const std::string& reason);

}  // namespace codepregen
