#pragma once

#include "metadata/MetadataField.h"
#include "rules/Rule.h"

#include <memory>
#include <string>

class CMetadataCache;

// Where the value goes: at a side after keeping some characters there, as Number puts its
// counter, or in place of the whole scope part.
enum MetadataPlace
{
    PlaceLeft = 0,
    PlaceRight = 1,
    PlaceWhole = 2,
};

// What becomes of a file that holds no such value.
enum MetadataMissing
{
    MissingUnchanged = 0, // the name stays as it is
    MissingMark = 1,      // the name is unusable: the plan says "Bad name", with why
};

// Puts one value that the file holds (a date taken, a camera, a tag of a song) into its
// name. The values are read through a cache shared by every copy of the rule, so each file
// is read once however often the rule is applied.
class CMetadataRule : public CRule
{
public:
    static constexpr int kMinDigits = 1;
    static constexpr int kMaxDigits = 10;

    // format: for a date, as CDateFormat takes it (UTF-8 in the CString); digits: for a track
    // or disc number, brought into [kMinDigits, kMaxDigits]; a negative keep count is 0.
    CMetadataRule(MetadataField field, const CString& format, int digits, MetadataPlace place,
                  int keep, MetadataMissing missing, bool modifiedLast,
                  std::shared_ptr<CMetadataCache> cache = nullptr);

    void Set(MetadataField field, const CString& format, int digits, MetadataPlace place, int keep,
             MetadataMissing missing, bool modifiedLast);

    CString Describe() const override;
    // Without a file there is no value: the name as it came.
    CString Apply(const CString& name) const override;
    CString ApplyToFile(const CString& name, const RuleFile& file,
                        CString& unusable) const override;
    std::unique_ptr<CRule> Clone() const override;

    // The value of the file as the name would hold it (bad characters replaced); empty with
    // the reason where the file holds none.
    CString ValueOf(const CString& path, CString& missingReason) const;

    MetadataField GetField() const { return static_cast<MetadataField>(m_nField); }
    const CString& GetFormat() const { return m_strFormat; }
    int GetDigits() const { return m_nDigits; }
    MetadataPlace GetPlace() const { return static_cast<MetadataPlace>(m_nPlace); }
    int GetKeep() const { return m_nKeep; }
    MetadataMissing GetMissing() const { return static_cast<MetadataMissing>(m_nMissing); }
    bool IsModifiedLast() const { return m_bModifiedLast; }

private:
    int m_nField;
    CString m_strFormat;
    std::string m_strFormatUtf8;
    int m_nDigits;
    int m_nPlace;
    int m_nKeep;
    int m_nMissing;
    bool m_bModifiedLast;
    std::shared_ptr<CMetadataCache> m_pCache;
};
