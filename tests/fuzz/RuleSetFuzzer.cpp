// libFuzzer target for the rule-set reader: any text is a rule set or a refusal with a
// reason, never a crash, and a rule set that is read is written back as one that reads the
// same.

#include "rules/RuleList.h"
#include "rules/RuleSet.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace
{

void Check(bool ok, const char* what)
{
    if (!ok)
    {
        std::fprintf(stderr, "invariant broken: %s\n", what);
        std::abort();
    }
}

std::string Described(const CRuleList& rules)
{
    std::string all;
    for (int i = 0; i < rules.GetCount(); ++i)
        all += rules.GetAt(i).Describe().ToUtf8() + '\n';
    return all;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    CRuleList rules;
    std::string error;
    if (!ParseRuleSet(text, &rules, &error))
    {
        Check(!error.empty(), "a refusal has a reason");
        Check(rules.GetCount() == 0, "a refused text leaves the chain alone");
        return 0;
    }
    std::string saved;
    Check(RuleSetText(rules, &saved, &error), "a chain that was read can be written");
    CRuleList again;
    Check(ParseRuleSet(saved, &again, &error), "what was written reads back");
    Check(Described(again) == Described(rules), "and holds the same rules");
    // The rules run on a name, as the preview would.
    bool tooMuchWork = false;
    const CString name = CString::FromUtf8(std::string(text.substr(0, 64)));
    static_cast<void>(rules.ApplyChecked(name, 0, tooMuchWork));
    return 0;
}
