#pragma once

#include <QWidget>

// A titled frame drawn beneath the controls it surrounds: the title sits on the frame's top
// line, as dialog templates lay their controls out for, and it never takes a click.
class CGroupBox : public QWidget
{
    Q_OBJECT

public:
    explicit CGroupBox(const QString& title, QWidget* parent = nullptr);

    QString Title() const { return m_strTitle; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_strTitle;
};
