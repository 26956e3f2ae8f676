#include "rules/CaseRule.h"
#include "rules/RenameScope.h"
#include "rules/RuleList.h"

#include <cstdio>

// Until the window exists, the program proves that the rule engine runs.
int main()
{
    CRuleList rules;
    rules.Add(std::make_unique<CCaseRule>(CaseWord));
    const CString sample = GetNewPath("/photos/holiday at the SEA.jpg", ScopeName, rules);
    std::printf("Kelvane! (Version 2.05): the rule engine is ready (%s).\n",
                sample.ToUtf8().c_str());
    return 0;
}
