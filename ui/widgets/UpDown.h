#pragma once

#include <QWidget>
#include <limits>

class QLineEdit;
class QToolButton;

// Two small arrows beside a number field: each step writes the field's whole number, plus
// or minus one, back as text, within the numbers the field takes (0 to the largest int
// unless a range is set). A number typed beyond that is never moved further out by a step;
// a step towards the range brings it inside. The field's Up and Down keys step as well.
class CUpDown : public QWidget
{
    Q_OBJECT

public:
    static constexpr int kMinimum = 0;
    static constexpr int kMaximum = std::numeric_limits<int>::max();

    explicit CUpDown(QWidget* parent = nullptr);

    void SetBuddy(QLineEdit* buddy);
    QLineEdit* GetBuddy() const { return m_pBuddy; }
    // For fields that take 64-bit numbers or negative ones.
    void SetRange(long long minimum, long long maximum);
    void Step(int delta);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QLineEdit* m_pBuddy = nullptr;
    long long m_nMinimum = kMinimum;
    long long m_nMaximum = kMaximum;
    QToolButton* m_pUp;
    QToolButton* m_pDown;
};
