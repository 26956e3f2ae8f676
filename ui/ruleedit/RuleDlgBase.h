#pragma once

#include "text/CString.h"
#include "widgets/DialogBase.h"

// What a rule page knows of the dialog that hosts it.
class CRuleDlgBase : public CDialogBase
{
    Q_OBJECT

public:
    using CDialogBase::CDialogBase;

    virtual void SetSampleName(const CString& name) = 0;
    virtual CString GetSampleName() const = 0;
    // Recomputes the preview name and shows both names.
    virtual void UpdatePreview() = 0;
};
