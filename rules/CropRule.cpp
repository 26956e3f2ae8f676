#include "rules/CropRule.h"

#include <algorithm>
#include <climits>
#include <string>

CCropRule::CCropRule(CropSide side, int count, int start)
    : m_nSide(side), m_nCount(count), m_nStart(start)
{
}

void CCropRule::Set(CropSide side, int count, int start)
{
    m_nSide = side;
    m_nCount = count;
    m_nStart = start;
}

CString CCropRule::Describe() const
{
    CString text = "Crop ";
    text += CString(std::to_string(m_nCount).c_str());
    text += " characters from ";
    text += m_nSide == CropLeft ? "the left side" : "the right side";
    return text;
}

CString CCropRule::Apply(const CString& name) const
{
    // 64-bit sums: the settings may be any int, and the bounds of Left/Mid/Right clamp.
    const auto clamp = [](long long v)
    { return static_cast<int>(std::clamp<long long>(v, INT_MIN, INT_MAX)); };
    if (m_nSide == CropLeft)
        return name.Left(m_nStart) + name.Mid(clamp(static_cast<long long>(m_nStart) + m_nCount));
    const long long len = name.GetLength();
    return name.Left(clamp(len - m_nCount - m_nStart)) + name.Right(m_nStart);
}

std::unique_ptr<CRule> CCropRule::Clone() const
{
    return std::make_unique<CCropRule>(*this);
}
