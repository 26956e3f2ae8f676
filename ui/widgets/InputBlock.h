#pragma once

#include <QObject>

class QEvent;
class QWidget;

// Keeps the user's input from a window while work it started goes on aside, as a modal
// window over it would; closing the window still comes through.
class CInputBlock : public QObject
{
public:
    explicit CInputBlock(QWidget* window);
    CInputBlock(const CInputBlock&) = delete;
    CInputBlock& operator=(const CInputBlock&) = delete;
    ~CInputBlock() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* m_pWindow;
};
