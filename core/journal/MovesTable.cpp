/*
 * Lists the moves a batch made as a tab-separated table of old and new paths, and saves that table
 * to a file. Names are escaped as in the journal, so each move stays on one row.
 */
#include "journal/MovesTable.h"

#include "journal/History.h"
#include "journal/JournalText.h"
#include "files/SaveFile.h"

#include <cstring>

namespace
{

bool Fail(std::string* error, const std::string& what, int code)
{
    if (error)
        *error = what + ": " + std::strerror(code);
    return false;
}

} // namespace

std::string MovesTable(const JournalBatch& batch)
{
    std::string table = "Old path\tNew path\n";
    // The indexes point into m_entries, so the batch must have been read whole, not as a head.
    for (const std::size_t i : MovesMade(batch))
    {
        const JournalEntry& entry = batch.m_entries[i];
        table += JoinFields({EscapeField(entry.m_strOldPath), EscapeField(entry.m_strNewPath)});
        table += '\n';
    }
    return table;
}

bool SaveMovesTable(const JournalBatch& batch, const std::string& path, std::string* error)
{
    SaveStep step = SaveMake;
    int code = 0;
    if (SaveFileAside(path, MovesTable(batch), &step, &code))
        return true;
    if (step != SaveMake)
        return Fail(error, (step == SaveWrite ? "Cannot write " : "Cannot save ") + path, code);
    // The message names the folder: "a.txt" gives ".", "/a.txt" gives "/", and "/x/a.txt" gives
    // "/x".
    const std::size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "."
                               : slash == 0               ? "/"
                                                          : path.substr(0, slash);
    return Fail(error, "Cannot make a file in " + folder, code);
}
