/*
 * Writes a counter into a name at a chosen distance from one end. ApplyAt does the work in three
 * steps: NumberAt computes the number for a position, FormatNumber writes it out, and the crop
 * rule's KeptBoundary says where to insert it. Set bounds the digits, side and keep count, and the
 * constructor goes through it, so the other methods use them unchecked.
 */
#include "rules/NumberRule.h"

#include <algorithm>
#include <limits>
#include <string>

CNumberRule::CNumberRule(std::int64_t start, std::int64_t step, int digits, CropSide side, int keep)
{
    Set(start, step, digits, side, keep);
}

void CNumberRule::Set(std::int64_t start, std::int64_t step, int digits, CropSide side, int keep)
{
    m_nStart = start;
    m_nStep = step;
    m_nDigits = std::clamp(digits, kMinDigits, kMaxDigits);
    m_nSide = side == CropRight ? CropRight : CropLeft;
    m_nKeep = std::max(keep, 0);
}

CString CNumberRule::Describe() const
{
    std::string text = "Number from " + std::to_string(m_nStart) + " by " +
                       std::to_string(m_nStep) + ", " + std::to_string(m_nDigits) +
                       (m_nDigits == 1 ? " digit" : " digits") + ", at the " +
                       (m_nSide == CropLeft ? "left" : "right");
    if (m_nKeep > 0)
        text +=
            ", keeping " + std::to_string(m_nKeep) + (m_nKeep == 1 ? " character" : " characters");
    return CString::FromUtf8(text);
}

std::int64_t CNumberRule::NumberAt(std::int64_t position) const
{
    using Limits = std::numeric_limits<std::int64_t>;
    std::int64_t offset = 0;
    // A product that overflows has two factors other than zero, so their signs alone tell which
    // end it passed.
    if (__builtin_mul_overflow(position, m_nStep, &offset))
        return (position < 0) != (m_nStep < 0) ? Limits::min() : Limits::max();
    std::int64_t number = 0;
    // A sum overflows only when both parts have the same sign, so the sign of the offset is
    // enough.
    if (__builtin_add_overflow(m_nStart, offset, &number))
        return offset < 0 ? Limits::min() : Limits::max();
    return number;
}

CString CNumberRule::FormatNumber(std::int64_t number) const
{
    // The magnitude in unsigned arithmetic, where the most negative number has one too.
    const bool negative = number < 0;
    std::uint64_t magnitude =
        negative ? 0 - static_cast<std::uint64_t>(number) : static_cast<std::uint64_t>(number);
    // Collected last digit first. With -42 and 4 digits: "24", then "2400", then "2400-", reversed
    // to "-0042". The loop runs at least once, so 0 gives "0".
    std::u32string digits;
    do
    {
        digits += static_cast<char32_t>(U'0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude > 0);
    if (digits.size() < static_cast<std::size_t>(m_nDigits))
        digits.append(static_cast<std::size_t>(m_nDigits) - digits.size(), U'0');
    // Added after the padding, so the sign ends up before the zeros and is not counted as a digit.
    if (negative)
        digits += U'-';
    std::reverse(digits.begin(), digits.end());
    return CString(std::move(digits));
}

CString CNumberRule::Apply(const CString& name) const
{
    return ApplyAt(name, 0);
}

CString CNumberRule::ApplyAt(const CString& name, std::int64_t position) const
{
    const CString number = FormatNumber(NumberAt(position));
    // With "photo", the left side and 2 kept, the number goes between "ph" and "oto". A keep count
    // beyond the length puts it at the opposite end.
    const std::size_t at = CCropRule::KeptBoundary(GetSide(), m_nKeep, name.GetLength());
    std::u32string result;
    result.reserve(name.Chars().size() + number.Chars().size());
    result.append(name.Chars(), 0, at);
    result += number.Chars();
    result.append(name.Chars(), at, std::u32string::npos);
    return CString(std::move(result));
}

std::unique_ptr<CRule> CNumberRule::Clone() const
{
    return std::make_unique<CNumberRule>(*this);
}
