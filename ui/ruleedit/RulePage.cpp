/*
 * Finds a page's hosting dialog by climbing its parent widgets, and shows pages as plain widgets,
 * bypassing QDialog.
 */
#include "ruleedit/RulePage.h"

#include "ruleedit/RuleDlgBase.h"

CRuleDlgBase* CRulePage::Host() const
{
    for (QWidget* widget = parentWidget(); widget; widget = widget->parentWidget())
        if (auto* host = qobject_cast<CRuleDlgBase*>(widget))
            return host;
    return nullptr;
}

void CRulePage::setVisible(bool visible)
{
    QWidget::setVisible(visible); // past QDialog on purpose
}
