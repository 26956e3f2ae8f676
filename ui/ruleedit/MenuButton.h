#pragma once

#include <QPushButton>

// A small button that draws its own frame and a solid right-pointing arrow (grey when
// disabled), sharp at any scale, and drops a menu from a menu resource at its right edge.
class CMenuButton : public QPushButton
{
    Q_OBJECT

public:
    explicit CMenuButton(QWidget* parent = nullptr);

    // The chosen command id, or 0 when the menu was dismissed.
    unsigned TrackMenu(int menuId);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
};
