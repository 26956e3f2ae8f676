#pragma once

#include "rules/Rule.h"

#include <cstddef>

enum CropSide
{
    CropLeft = 0,
    CropRight = 1,
};

// Removes m_nCount characters after keeping m_nStart characters at one end.
class CCropRule : public CRule
{
public:
    CCropRule(CropSide side, int count, int start);

    void Set(CropSide side, int count, int start);

    CString Describe() const override;
    CString Apply(const CString& name) const override;
    std::unique_ptr<CRule> Clone() const override;

    CropSide GetSide() const { return static_cast<CropSide>(m_nSide); }
    int GetCount() const { return m_nCount; }
    int GetStart() const { return m_nStart; }

    // Where a text of this length is cut after keeping `kept` characters at one side, the
    // count bounded to the text as Left and Right bound theirs. A Number rule counts the
    // characters before its number the same way.
    static std::size_t KeptBoundary(CropSide side, long long kept, long long length);

private:
    int m_nSide;
    int m_nCount;
    int m_nStart;
};
