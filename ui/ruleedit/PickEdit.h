#pragma once

#include <QLineEdit>

// A read-only field that reports each change of its selection made by the mouse or the
// keyboard as a pick. A selection set through SetSel is never reported back. The selection
// stays when the field loses the focus or its window comes back to the front.
class CPickEdit : public QLineEdit
{
    Q_OBJECT

public:
    explicit CPickEdit(QWidget* parent = nullptr);

    // Selects [begin, end) in UTF-16 positions of the text, and remembers it. The caret ends
    // up at end and is scrolled into view (QLineEdit always keeps it in view).
    void SetSel(int begin, int end);
    // The selection [begin, end), both the caret position when nothing is selected.
    void GetSel(int* begin, int* end) const;

signals:
    void picked();

protected:
    bool event(QEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    void ReportIfChanged();

    int m_nLastBegin = 0;
    int m_nLastEnd = 0;
};
