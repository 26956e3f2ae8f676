#pragma once

#include "widgets/DialogTemplate.h"
#include "widgets/DialogUnits.h"

#include <QHash>
#include <functional>
#include <vector>

class QWidget;

// One control made from its template line.
struct BuiltControl
{
    const ControlTemplate* m_pTemplate;
    QWidget* m_pWidget;
};

// Makes the Qt widgets of a dialog template inside a parent widget: pixel geometry from
// dialog units, tab order as in the template, each widget findable by its id (also as
// the object name "id<number>").
class CTemplateBuilder
{
public:
    using CustomFactory = std::function<QWidget*(const ControlTemplate&, QWidget* parent)>;

    explicit CTemplateBuilder(const CDialogUnits& units) : m_units(units) {}

    std::vector<BuiltControl> Build(std::span<const ControlTemplate> controls, QWidget* parent,
                                    const CustomFactory& custom) const;

    static QString ObjectName(int id);

private:
    QWidget* Make(const ControlTemplate& control, QWidget* parent,
                  const CustomFactory& custom) const;

    const CDialogUnits& m_units;
};
