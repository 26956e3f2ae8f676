#pragma once

#include "text/CString.h"

#include <cstdint>
#include <memory>

// What a rule may know of the file whose scope part it works on.
struct RuleFile
{
    CString m_strPath;            // the file's full path; empty where there is no file
    std::int64_t m_nPosition = 0; // where the file is in the file set (0 for the first)
};

// One renaming rule: turns the part of a path that the scope selects into its new text.
// Apply depends only on the settings and the input, so the preview, the plan and the run
// all see the same result.
class CRule
{
public:
    virtual ~CRule() = default;

    virtual CString Describe() const = 0;
    virtual CString Apply(const CString& name) const = 0;
    // The same for the file at this position of the file set (0 for the first): a rule that
    // numbers the files needs it, every other kind ignores it.
    virtual CString ApplyAt(const CString& name, std::int64_t position) const
    {
        static_cast<void>(position);
        return Apply(name);
    }
    // ApplyAt, and whether the rule gave up on the name because it needed too much work
    // (sets tooMuchWork, never clears it): the name then passes on as it came.
    virtual CString ApplyChecked(const CString& name, std::int64_t position,
                                 bool& tooMuchWork) const
    {
        static_cast<void>(tooMuchWork);
        return ApplyAt(name, position);
    }
    // For a known file. A rule that cannot give this file a usable name returns the name
    // as it came and sets `unusable` to why, for the user (the first reason stands), so
    // that the name is never passed off as unchanged on purpose.
    virtual CString ApplyToFile(const CString& name, const RuleFile& file, CString& unusable) const
    {
        bool tooMuchWork = false;
        CString result = ApplyChecked(name, file.m_nPosition, tooMuchWork);
        if (tooMuchWork && unusable.IsEmpty())
            unusable = kTooMuchWorkReason;
        return result;
    }
    static constexpr const char* kTooMuchWorkReason =
        "The pattern needs too much work on this name";
    // Whether ApplyAt depends on the position: when it does, a file that moves in the set
    // gets a new name.
    virtual bool UsesPosition() const { return false; }
    virtual std::unique_ptr<CRule> Clone() const = 0;

protected:
    CRule() = default;
    CRule(const CRule&) = default;
    CRule& operator=(const CRule&) = default;
};
