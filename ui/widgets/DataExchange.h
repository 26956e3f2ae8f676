#pragma once

#include "text/CString.h"

class CDialogBase;
class QString;
class QWidget;

// Moves values between a dialog's controls and its members, one direction per exchange.
// While it writes controls their change signals are blocked, so a handler never runs
// inside its own dialog's exchange. The first field that cannot be saved stops it.
class CDataExchange
{
public:
    CDataExchange(CDialogBase& dialog, bool saveAndValidate)
        : m_dialog(dialog), m_bSaveAndValidate(saveAndValidate)
    {
    }

    bool IsSaving() const { return m_bSaveAndValidate; }
    bool Failed() const { return m_bFailed; }

    void Text(int id, CString& value);
    // A whole number; a field that holds none shows "Please enter an integer.", takes the
    // focus with its text selected, and stops the exchange.
    void Text(int id, int& value);
    void Check(int id, bool& value);
    // The index of the checked button in the radio group that starts at firstId; -1: none.
    void Radio(int firstId, int& index);
    // Stops the exchange as a field without a number does: the message, then the field
    // takes the focus with its text selected.
    void Fail(int id, const QString& message);

private:
    // The control to exchange with; null once the exchange has failed or when it is missing.
    QWidget* Target(int id) const;

    CDialogBase& m_dialog;
    bool m_bSaveAndValidate;
    bool m_bFailed = false;
};
