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

CString CCropRule::Apply(const CString& name) const
{
    // A kept beginning and a kept end, bounded as Left, Mid and Right bound them; in 64 bits,
    // since the settings may be any int. Built in one piece: this runs for every file.
    const long long len = name.GetLength();
    const auto bound = [len](long long v)
    { return static_cast<std::size_t>(std::clamp(v, 0LL, len)); };
    std::size_t head;
    std::size_t tail; // where the kept end starts
    if (m_nSide == CropLeft)
    {
        head = bound(m_nStart);
        tail = bound(static_cast<long long>(m_nStart) + m_nCount);
    }
    else
    {
        head = bound(len - m_nCount - m_nStart);
        tail = static_cast<std::size_t>(len) - bound(m_nStart);
    }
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
