#pragma once

#include "widgets/DialogBase.h"

#include <cstdint>
#include <vector>

enum ResizeAnchor : unsigned
{
    AnchorMoveX = 1, // moves right with the right edge
    AnchorMoveY = 2, // moves down with the bottom edge
    AnchorSizeX = 4, // the right edge follows; wins over AnchorMoveX
    AnchorSizeY = 8, // the bottom edge follows; wins over AnchorMoveY
};

// A dialog whose registered controls move and stretch by exactly the change of the client
// area, and which cannot be made smaller than its size at creation.
class CResizableDlg : public CDialogBase
{
    Q_OBJECT

public:
    CResizableDlg(int templateId, CPrompter& prompter, QWidget* parent = nullptr);
    CResizableDlg(const DialogTemplate* dialogTemplate, CPrompter& prompter,
                  QWidget* parent = nullptr);

    // Flags of 0 register nothing; an id the window lacks is skipped at every resize.
    void RegisterControl(unsigned id, unsigned flags);

    int MinWidth() const { return m_cxMin; }
    int MinHeight() const { return m_cyMin; }

    // Grows the window, never shrinks it, until its client area has this size, but no
    // further than most of the screen; a shown window grows about its centre and stays on
    // the screen.
    void GrowClientTo(QSize client);

protected:
    bool OnInitDialog() override;
    void OnSize(int cx, int cy) override;

private:
    int m_cxMin = 0;
    int m_cyMin = 0;
    int m_cxLast = 0;
    int m_cyLast = 0;
    std::vector<std::uint32_t> m_anchors; // flags in the high half, the id in the low half
};
