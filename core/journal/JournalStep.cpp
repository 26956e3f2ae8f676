/*
 * Turns each kind of move step into its journal word and back, the reverse lookup testing the
 * words of the forward one so the two cannot drift apart.
 */
#include "journal/JournalStep.h"

const char* StepWord(MoveStepKind kind)
{
    switch (kind)
    {
    case MoveStepAside:
        return "aside";
    case MoveStepClaim:
        return "claim";
    case MoveStepLink:
        return "link";
    case MoveStepPrivate:
        return "private";
    case MoveStepExchange:
        return "exchange";
    case MoveStepVia:
        return "via";
    }
    return "aside";
}

bool StepKindOf(std::string_view word, MoveStepKind* kind)
{
    // A kind left out of this list could be written but not read back.
    for (const MoveStepKind each : {MoveStepAside, MoveStepClaim, MoveStepLink, MoveStepPrivate,
                                    MoveStepExchange, MoveStepVia})
    {
        if (word == StepWord(each))
        {
            *kind = each;
            return true;
        }
    }
    return false;
}
