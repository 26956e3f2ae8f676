#pragma once

#include <QWidget>
#include <limits>

class QLineEdit;
class QToolButton;

// Two small arrows beside a number field: each step writes the field's whole number, plus
// or minus one, back as text, within the numbers the field takes (0 to the largest int). A
// number typed beyond that is never lowered by a step up; a step down brings it inside.
// The field's Up and Down keys step as well.
class CUpDown : public QWidget
{
    Q_OBJECT

public:
    static constexpr int kMinimum = 0;
    static constexpr int kMaximum = std::numeric_limits<int>::max();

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
