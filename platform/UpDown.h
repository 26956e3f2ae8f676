#pragma once

#include <QWidget>

class QLineEdit;
class QToolButton;

// Two small arrows beside a number field: each step writes the field's whole number, plus
// or minus one, back as text (0 to 32767). The field's Up and Down keys step as well.
class CUpDown : public QWidget
{
    Q_OBJECT

public:
    static constexpr int kMinimum = 0;
    static constexpr int kMaximum = 32767;

    explicit CUpDown(QWidget* parent = nullptr);

    void SetBuddy(QLineEdit* buddy);
    QLineEdit* GetBuddy() const { return m_pBuddy; }
    void Step(int delta);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QLineEdit* m_pBuddy = nullptr;
    QToolButton* m_pUp;
    QToolButton* m_pDown;
};
