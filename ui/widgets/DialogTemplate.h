#pragma once

#include <span>

// A dialog described as data: the window's caption and size and its controls in tab order,
// positions and sizes in dialog units. One builder turns it into Qt widgets.

enum ControlKind
{
    KindStatic,     // a text label
    KindIcon,       // the application icon
    KindEtchedLine, // a sunken horizontal line
    KindFrame,      // an invisible rectangle that marks an area
    KindGroupBox,   // drawn beneath the controls it frames, never takes their clicks
    KindPushButton,
    KindCheckBox,
    KindRadioButton, // radio buttons between two group starts are exclusive
    KindEdit,
    KindComboBox, // a drop-down list
    KindListView, // a report-style list
    KindUpDown,   // steps the number of the edit before it
    KindCustom,   // made by the dialog's own factory
};

// Style flags of a control.
enum ControlStyle : unsigned
{
    StyleNone = 0,
    StyleTabStop = 1u << 0,
    StyleGroup = 1u << 1,   // starts a group (radio buttons)
    StyleDefault = 1u << 2, // the default push button
    StyleDisabled = 1u << 3,
    StyleHidden = 1u << 4,
    StyleReadOnly = 1u << 5,
    StyleDigitsOnly = 1u << 6,
    StyleAlignRight = 1u << 7,
    StyleBorder = 1u << 8,
};

struct ControlTemplate
{
    int m_nId; // -1 for controls that nothing refers to
    ControlKind m_kind;
    const char* m_pszText;
    int m_x;
    int m_y;
    int m_cx;
    int m_cy;
    unsigned m_style;
    // What a screen reader calls a control that no label in front of it names.
    const char* m_pszAccessibleName = nullptr;
};

// Window flags of a dialog.
enum DialogStyle : unsigned
{
    DialogNone = 0,
    DialogResizable = 1u << 0,
    DialogMinimizeBox = 1u << 1,
    DialogChild = 1u << 2, // a page inside another dialog: no caption, no frame
    DialogAcceptDrops = 1u << 3,
};

struct DialogTemplate
{
    int m_nId;
    const char* m_pszCaption;
    int m_cx;
    int m_cy;
    unsigned m_style;
    int m_nMenuId; // 0: no menu
    std::span<const ControlTemplate> m_controls;
};
