#include "rules/CropRule.h"

#include <algorithm>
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

std::size_t CCropRule::KeptBoundary(CropSide side, long long kept, long long length)
{
    const long long bounded = std::clamp(kept, 0LL, length);
    return static_cast<std::size_t>(side == CropLeft ? bounded : length - bounded);
}

CString CCropRule::Apply(const CString& name) const
{
    // A kept beginning and a kept end; in 64 bits, since the settings may be any int. Built
    // in one piece: this runs for every file.
    const long long len = name.GetLength();
    const long long start = m_nStart;
    const long long end = start + m_nCount;
    const auto side = static_cast<CropSide>(m_nSide);
    // where the kept beginning ends, and where the kept end starts
    const std::size_t head = KeptBoundary(side, side == CropLeft ? start : end, len);
    const std::size_t tail = KeptBoundary(side, side == CropLeft ? end : start, len);
    const std::u32string& chars = name.Chars();
    std::u32string result;
    result.reserve(head + chars.size() - tail);
    result.append(chars, 0, head);
    result.append(chars, tail, std::u32string::npos);
    return CString(std::move(result));
}

std::unique_ptr<CRule> CCropRule::Clone() const
{
    return std::make_unique<CCropRule>(*this);
}
