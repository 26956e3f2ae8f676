#pragma once

#include "metadata/MetadataField.h"
#include "text/CString.h"
#include "ruleedit/RulePage.h"
#include "rules/MetadataRule.h"

// Settings of a Metadata rule: which value the file holds goes into the name, how a date or
// a number is written, where it goes, and what becomes of a file without it. The sample
// shows the value of the last file of the set.
class CMetadataPage : public CRulePage
{
    Q_OBJECT

public:
    explicit CMetadataPage(CPrompter& prompter, QWidget* parent = nullptr);

    CRule* GetRule() override;
    void Refresh();
    // What the format note says now: an example, or what is wrong with the format.
    QString GetFormatNote() const;

protected:
    bool OnInitDialog() override;
    void DoDataExchange(CDataExchange& dx) override;

private:
    void CheckFormat();
    void EnableControls();

    int m_nField = FieldDateTaken;
    CString m_strFormat;      // the last format that was sound; the rule's
    CString m_strTypedFormat; // as it stands in the field
    int m_nDigits = 2;
    bool m_bModifiedLast = false;
    int m_nMissing = MissingMark;
    int m_nPlace = PlaceWhole;
    int m_nKeep = 0;
};
