// libFuzzer target for the journal reader: any file in the history folder is a batch or a
// batch with a problem, never a crash. The reader takes a path, so each input is written to
// a file of its own first.

#include "journal/JournalReader.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace
{

void Check(bool ok, const char* what)
{
    if (!ok)
    {
        std::fprintf(stderr, "invariant broken: %s\n", what);
        std::abort();
    }
}

const std::string& Folder()
{
    static const std::string folder = []
    {
        char name[] = "/tmp/kelvane-fuzz-journal-XXXXXX";
        Check(::mkdtemp(name) != nullptr, "a scratch folder can be made");
        return std::string(name);
    }();
    return folder;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string path = Folder() + "/20261222T120000Z-000001-4242-1.journal";
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    Check(fd >= 0, "the input can be written");
    for (std::size_t done = 0; done < size;)
    {
        const ssize_t wrote = ::write(fd, data + done, size - done);
        Check(wrote > 0, "the input can be written");
        done += static_cast<std::size_t>(wrote);
    }
    ::close(fd);
    const JournalBatch head = ReadJournal(path, JournalHead);
    const JournalBatch whole = ReadJournal(path);
    Check(head.m_entries.size() <= kHeadEntries, "the head holds only the first few entries");
    Check(!whole.m_strProblem.empty() ||
              std::equal(head.m_entries.begin(), head.m_entries.end(), whole.m_entries.begin()),
          "the head's entries are the batch's first");
    Check(whole.m_nRecordedMoves <= whole.m_entries.size(),
          "no more moves are recorded than there are entries");
    Check(!whole.m_strProblem.empty() || whole.m_nEndMoved <= whole.m_entries.size(),
          "a sound journal's end moved no more than it holds");
    return 0;
}
