#pragma once

#include <QFileIconProvider>

// Icons and type names for the file dialogs from the kind of entry and its name alone.
// Qt's own provider asks the MIME database about every file, which reads a file whose name
// says too little; in a folder of many thousand files that takes seconds.
class CPlainIconProvider : public QFileIconProvider
{
public:
    CPlainIconProvider();

    using QFileIconProvider::icon;
    // Called on the dialog's reading thread.
    QIcon icon(const QFileInfo& info) const override;
    QString type(const QFileInfo& info) const override;

private:
    QIcon m_file;
    QIcon m_folder;
    QIcon m_drive;
};
