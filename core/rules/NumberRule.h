#pragma once

#include "rules/CropRule.h"
#include "rules/Rule.h"

#include <cstdint>

// Puts a counter into the name: the file at position p of the file set gets start + p ×
// step, written with at least m_nDigits digits (zeros in front, a minus sign before them),
// at the left or the right side after keeping m_nKeep characters there, counted as Crop
// counts them.
class CNumberRule : public CRule
{
public:
    static constexpr int kMinDigits = 1;
    static constexpr int kMaxDigits = 20; // one more than the longest 64-bit number

    // Digits are brought into [kMinDigits, kMaxDigits] and a negative keep count to 0.
    CNumberRule(std::int64_t start, std::int64_t step, int digits, CropSide side, int keep);

    void Set(std::int64_t start, std::int64_t step, int digits, CropSide side, int keep);

    CString Describe() const override;
    // The name of the first file.
    CString Apply(const CString& name) const override;
    CString ApplyAt(const CString& name, std::int64_t position) const override;
    bool UsesPosition() const override { return true; }
    std::unique_ptr<CRule> Clone() const override;

    // start + position × step; a result beyond the 64-bit range stays at that end of it.
    std::int64_t NumberAt(std::int64_t position) const;
    // The number as the name shows it.
    CString FormatNumber(std::int64_t number) const;

    std::int64_t GetStart() const { return m_nStart; }
    std::int64_t GetStep() const { return m_nStep; }
    int GetDigits() const { return m_nDigits; }
    CropSide GetSide() const { return static_cast<CropSide>(m_nSide); }
    int GetKeep() const { return m_nKeep; }

private:
    std::int64_t m_nStart;
    std::int64_t m_nStep;
    int m_nDigits;
    int m_nSide;
    int m_nKeep;
};
