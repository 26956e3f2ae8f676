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
    }
    return "aside";
}

bool StepKindOf(std::string_view word, MoveStepKind* kind)
{
    for (const MoveStepKind each : {MoveStepAside, MoveStepClaim, MoveStepLink})
    {
        if (word == StepWord(each))
        {
            *kind = each;
            return true;
        }
    }
    return false;
}
