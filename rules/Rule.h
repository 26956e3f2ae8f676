#pragma once

#include "platform/CString.h"

#include <memory>

// One renaming rule: turns the part of a path that the scope selects into its new text.
// Apply depends only on the settings and the input, so the preview, the plan and the run
// all see the same result.
class CRule
{
public:
    virtual ~CRule() = default;

    virtual CString Describe() const = 0;
    virtual CString Apply(const CString& name) const = 0;
    virtual std::unique_ptr<CRule> Clone() const = 0;

protected:
    CRule() = default;
    CRule(const CRule&) = default;
    CRule& operator=(const CRule&) = default;
};
