#pragma once

#include "files/Files.h"

#include <cstddef>
#include <string>
#include <string_view>

// A private name or a claim that the move of one entry was about to make, as its journal
// keeps it: written before it was made, so that after a crash undo can find what the move
// left on the way.
struct JournalStep
{
    std::size_t m_nIndex = 0; // the entry whose move it belongs to
    MoveStepKind m_kind = MoveStepAside;
    std::string m_strPath;   // the name made
    std::string m_strSource; // where the file came from, or the file it is a link of

    bool operator==(const JournalStep&) const = default;
};

// "aside", "claim", "link".
const char* StepWord(MoveStepKind kind);
// The kind a word names; false for a word that names none.
bool StepKindOf(std::string_view word, MoveStepKind* kind);
