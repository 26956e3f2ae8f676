#pragma once

#include "text/CString.h"

#include <cstddef>
#include <string>
#include <string_view>

class CRuleList;

// A rule set: the chain with every setting of every rule, kept in a file so that it can be
// used again. The format is JSON, described in docs/rule-set-format.md.
// Format 2 added the Characters kind and Replace's "matchAccents", which a file of format
// 1 does not have: it loads with that setting cleared, as it was made.
inline constexpr int kRuleSetVersion = 2;
// A rule set of a thousand rules with long patterns is some hundred KiB; a file larger than
// this is not one, and is refused before it is read.
inline constexpr std::size_t kRuleSetMaxBytes = 4 * 1024 * 1024;

// The text of a rule-set file for the chain; false with the reason when the chain holds a
// rule of a kind that a rule set cannot keep.
bool RuleSetText(const CRuleList& rules, std::string* text, std::string* error);
// The chain that a rule-set text describes, put in *rules only when the whole text is
// sound; otherwise false with the reason, and *rules stays as it was.
bool ParseRuleSet(std::string_view text, CRuleList* rules, std::string* error);

// Writes the file through a temporary one beside it, so that a failure leaves the old file
// (or none) and never half a file.
bool SaveRuleSet(const CString& path, const CRuleList& rules, std::string* error);
// Reads the file; *rules is replaced only when it is a sound rule set.
bool LoadRuleSet(const CString& path, CRuleList* rules, std::string* error);

// Where rule sets go unless the user says otherwise: $XDG_DATA_HOME/kelvane/rules, or
// ~/.local/share/kelvane/rules.
std::string RuleSetFolder();
