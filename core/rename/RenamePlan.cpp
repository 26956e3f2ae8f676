#include "rename/RenamePlan.h"

#include "parallel/RunInChunks.h"
#include "parallel/WorkerCrew.h"
#include "rename/ClashCounter.h"
#include "rename/FatNames.h"
#include "rename/SystemPlanDisk.h"
#include "rules/RuleList.h"
#include "text/PackedText.h"
#include "text/TextIndex.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <unicode/uchar.h>
#include <unordered_map>
#include <unordered_set>
#include <utility>

namespace
{

using Text = std::u32string_view;
// A text as PackText packs it: the hashed tables compare these, a byte or so a character.
using Packed = std::string_view;

// '/' is missing on purpose: it is the separator here and moves the file, as '\' does.
bool IsBadCharacter(char32_t c)
{
    switch (c)
    {
    case U'|':
    case U'*':
    case U'?':
    case U'<':
    case U'>':
        return true;
    default:
        return false;
    }
}

bool IsAbsolute(const CString& path)
{
    return !path.IsEmpty() && path[0] == U'/';
}

bool DiffersIgnoringCase(const CString& a, const CString& b)
{
    CString lowerA = a;
    CString lowerB = b;
    lowerA.MakeLower();
    lowerB.MakeLower();
    return lowerA != lowerB;
}

// The folder that a path names an entry of, as the system resolves it.
Text FolderOf(Text path)
{
    const std::size_t slash = path.rfind(U'/');
    if (slash == Text::npos)
        return U".";
    if (slash == 0)
        return U"/";
    return path.substr(0, slash);
}

// The first '/' at or after byte `from` that is a character of its own, not the last byte of
// a longer one.
std::size_t FindSlash(Packed path, std::size_t from)
{
    for (std::size_t at = path.find('/', from); at != Packed::npos; at = path.find('/', at + 1))
    {
        if (at == 0 || (static_cast<unsigned char>(path[at - 1]) & 0x80) == 0)
            return at;
    }
    return Packed::npos;
}

std::size_t FindLastSlash(Packed path)
{
    for (std::size_t at = path.rfind('/'); at != Packed::npos;
         at = at == 0 ? Packed::npos : path.rfind('/', at - 1))
    {
        if (at == 0 || (static_cast<unsigned char>(path[at - 1]) & 0x80) == 0)
            return at;
    }
    return Packed::npos;
}

// FolderOf for a packed path: ASCII packs as itself.
Packed PackedFolderOf(Packed path)
{
    const std::size_t slash = FindLastSlash(path);
    if (slash == Packed::npos)
        return ".";
    if (slash == 0)
        return "/";
    return path.substr(0, slash);
}

bool IsBelow(Text path, Text folder)
{
    return path.size() > folder.size() && path.starts_with(folder) && path[folder.size()] == U'/';
}

CString Quoted(const CString& text)
{
    return CString("\"") + text + CString("\"");
}

// Rows a worker takes at a time: enough that taking them costs nothing, few enough that the
// workers finish together and a stop is seen soon.
constexpr std::size_t kChunkRows = 512;

// An open-addressing index of texts by hash. Each text is hashed once and compared only
// where the hashes agree, so a look-up rarely touches the texts themselves; slots are
// small so that the tables stay in the cache as long as possible.
struct alignas(8) Slot // whole, so that workers may fill a table together
{
    std::uint32_t m_hash;  // the upper half of the text's hash
    std::uint32_t m_index; // kEmpty when unused
};
static_assert(std::atomic_ref<Slot>::is_always_lock_free);
constexpr std::uint32_t kEmpty = UINT32_MAX;

std::size_t HashOf(Packed text)
{
    return std::hash<Packed>{}(text);
}

std::uint32_t Tag(std::size_t hash)
{
    return static_cast<std::uint32_t>(static_cast<std::uint64_t>(hash) >> 32);
}

std::vector<Slot> MakeSlots(std::size_t count)
{
    return std::vector<Slot>(std::bit_ceil(std::max<std::size_t>(16, 2 * count)), {0, kEmpty});
}

// The slot that holds the text, or the free slot where it would go.
template <typename Slots, typename TextAt>
auto& Probe(Slots& slots, std::size_t hash, Packed text, TextAt textAt)
{
    const std::size_t mask = slots.size() - 1;
    const std::uint32_t tag = Tag(hash);
    for (std::size_t at = hash & mask;; at = (at + 1) & mask)
    {
        auto& slot = slots[at];
        if (slot.m_index == kEmpty || (slot.m_hash == tag && Packed(textAt(slot.m_index)) == text))
            return slot;
    }
}

// Puts entry `index` into the table from any thread, where another thread may be putting
// the same text: of the entries with one text, the table keeps the first (keepFirst) or
// the last, and every other one is marked in *beaten, whatever the threads' order.
template <typename TextAt>
void InsertAnyOrder(std::vector<Slot>& slots, std::size_t hash, std::uint32_t index, TextAt textAt,
                    bool keepFirst, std::vector<char>& beaten)
{
    const std::size_t mask = slots.size() - 1;
    const Slot mine{Tag(hash), index};
    const Packed text = textAt(index);
    for (std::size_t at = hash & mask;; at = (at + 1) & mask)
    {
        std::atomic_ref<Slot> slot(slots[at]);
        Slot seen = slot.load(std::memory_order_acquire);
        for (;;)
        {
            if (seen.m_index == kEmpty)
            {
                if (slot.compare_exchange_weak(seen, mine, std::memory_order_acq_rel))
                    return;
                continue;
            }
            // A slot, once taken, only ever holds entries of one text.
            if (seen.m_hash != mine.m_hash || Packed(textAt(seen.m_index)) != text)
                break;
            if (keepFirst ? index > seen.m_index : index < seen.m_index)
            {
                beaten[index] = 1;
                return;
            }
            if (slot.compare_exchange_weak(seen, mine, std::memory_order_acq_rel))
            {
                // Only the thread that took it out marks it: it never comes back.
                beaten[seen.m_index] = 1;
                return;
            }
        }
    }
}

// Paths of rows that lie in one folder, one after another as a worker takes them: a batch
// mostly lies in one folder and goes into one.
struct FolderRun
{
    Packed m_folder; // in the path of the run's first row
    std::size_t m_hash;
    std::size_t m_nFiles;  // the files of the batch: there, as a rule
    std::size_t m_nOthers; // their new names: as a rule not there yet
};

// How many paths of the batch are to be looked up in each folder, added up from the
// workers' runs.
class CFolderCounts
{
public:
    explicit CFolderCounts(const std::vector<std::vector<FolderRun>>& runs)
    {
        std::size_t count = 0;
        for (const std::vector<FolderRun>& workerRuns : runs)
            count += workerRuns.size();
        m_slots = MakeSlots(count);
        for (const std::vector<FolderRun>& workerRuns : runs)
        {
            for (const FolderRun& run : workerRuns)
            {
                Slot& slot = Probe(m_slots, run.m_hash, run.m_folder,
                                   [this](std::size_t i) { return FolderAt(i); });
                if (slot.m_index == kEmpty)
                {
                    slot = {Tag(run.m_hash), static_cast<std::uint32_t>(m_folders.size())};
                    m_folders.push_back({run.m_folder, run.m_hash, 0, 0});
                }
                m_folders[slot.m_index].m_nFiles += run.m_nFiles;
                m_folders[slot.m_index].m_nOthers += run.m_nOthers;
            }
        }
    }

    // The folder's run of all, or an empty one.
    FolderRun Get(Packed folder) const
    {
        const Slot& slot =
            Probe(m_slots, HashOf(folder), folder, [this](std::size_t i) { return FolderAt(i); });
        return slot.m_index == kEmpty ? FolderRun{folder, 0, 0, 0} : m_folders[slot.m_index];
    }

private:
    Packed FolderAt(std::size_t i) const { return m_folders[i].m_folder; }

    std::vector<Slot> m_slots;
    std::vector<FolderRun> m_folders; // one for each folder, with the count of all its runs
};

// Each folder is asked about once, by whichever worker needs it first; the others that
// need it meanwhile wait for that answer. The disk learns then how many look-ups at most
// follow there, before the first of them.
class CFolderAnswers
{
public:
    CFolderAnswers(CPlanDisk& disk, const CFolderCounts& counts, std::size_t workers)
        : m_disk(disk), m_counts(counts), m_nWorkers(workers)
    {
    }

    const PlanFolder& Get(const std::u32string& folder)
    {
        Answer* answer = nullptr;
        {
            const std::lock_guard lock(m_mutex);
            std::unique_ptr<Answer>& slot = m_answers[folder];
            if (!slot)
                slot = std::make_unique<Answer>();
            answer = slot.get();
        }
        std::call_once(answer->m_once, [&] { Ask(folder, answer->m_folder); });
        return answer->m_folder;
    }

private:
    struct Answer
    {
        std::once_flag m_once;
        PlanFolder m_folder;
    };

    void Ask(const std::u32string& folder, PlanFolder& answer)
    {
        const CString path(folder);
        answer = m_disk.GetFolder(path);
        std::string packed;
        PackText(packed, path);
        const FolderRun counts = m_counts.Get(packed);
        // About as many threads as chunks the files fill.
        const std::size_t threads =
            std::clamp<std::size_t>((counts.m_nFiles + kChunkRows - 1) / kChunkRows, 1, m_nWorkers);
        if (counts.m_nFiles + counts.m_nOthers > 0 && answer.m_state == FolderPresent)
            m_disk.ExpectLookUps(path, counts.m_nFiles, counts.m_nOthers, threads);
    }

    CPlanDisk& m_disk;
    const CFolderCounts& m_counts;
    std::size_t m_nWorkers;
    std::mutex m_mutex;
    std::unordered_map<std::u32string, std::unique_ptr<Answer>> m_answers;
};

// A worker's own memory of the answers, so that the lock is taken once per folder; a batch
// mostly goes into one folder.
class CFolderCache
{
public:
    explicit CFolderCache(CFolderAnswers& answers) : m_answers(answers) {}

    const PlanFolder& Get(Text folder)
    {
        if (m_pLast && folder == m_pLast->first)
            return *m_pLast->second;
        std::u32string key(folder);
        auto found = m_folders.find(key);
        if (found == m_folders.end())
        {
            const PlanFolder* answer = &m_answers.Get(key);
            found = m_folders.emplace(std::move(key), answer).first;
        }
        m_pLast = &*found;
        return *found->second;
    }

private:
    CFolderAnswers& m_answers;
    std::unordered_map<std::u32string, const PlanFolder*> m_folders;
    const std::pair<const std::u32string, const PlanFolder*>* m_pLast = nullptr;
};

// Why the user's rights or the file system stop any rename in the folder, or empty.
CString NoRenameReason(const PlanFolder& folder, const CString& path, const char* into)
{
    if (folder.m_pszNoRenames)
        return CString("This file system (") + folder.m_pszNoRenames + ") renames no files";
    if (folder.m_nNoWrite == EROFS)
        return "The folder " + path + " is on a file system that is read-only";
    if (folder.m_nNoWrite != 0)
        return CString("No permission to ") + into + path;
    return {};
}

// Why the new path cannot be the file's name, or empty when it can. *ignoresCase tells
// whether the folder it goes into ignores letter case, where that folder was asked about.
// stepTarget, when not null, is where the entry's own step takes it (inside a folder of the
// batch that moves later): the folder it goes into is that one's, while its name is the new
// path's.
// makeFolders: a missing folder is judged by the nearest folder above it that exists, and
// *missing tells that the run has to make some.
CString BadNameReason(const RenamePlanEntry& entry, CFolderCache& folders, CPlanDisk& disk,
                      bool* ignoresCase, const CString* stepTarget = nullptr,
                      bool makeFolders = false, bool* missing = nullptr)
{
    const CString& newPath = entry.m_strNewPath;
    if (newPath.IsEmpty())
        return "The new name is empty";
    for (const char32_t c : newPath)
    {
        if (IsBadCharacter(c))
            return CString("A name may not hold ") + Quoted(CString(std::u32string(1, c)));
        if (c == U'\0')
            return "A name may not hold a NUL character";
    }
    // A relative new path would be taken from the program's working folder.
    if (IsAbsolute(entry.m_strOldPath) && !IsAbsolute(newPath))
        return "The new path is not a full path";
    if (CString::Utf8Size(newPath.Chars()) >= PATH_MAX)
        return CString::FromUtf8("Longer than the " + std::to_string(PATH_MAX - 1) +
                                 " bytes a path may have");
    const Text path = newPath.Chars();
    const std::size_t slash = path.rfind(U'/');
    const std::size_t nameBytes =
        CString::Utf8Size(slash == Text::npos ? path : path.substr(slash + 1));
    if (nameBytes == 0)
        return "The new name is empty";

    // The file has to be where the list says, in a folder where the user may rename it.
    const Text sourceText = FolderOf(entry.m_strOldPath.Chars());
    const PlanFolder source = folders.Get(sourceText);
    const CString sourceFolder(std::u32string{sourceText});
    if (source.m_state == FolderUnreachable)
        return "The folder " + sourceFolder + " cannot be reached";
    if (source.m_state != FolderPresent)
        return "The file is no longer here";
    // Before the file is looked for: where the folder may not be searched, it is not found.
    if (CString reason = NoRenameReason(source, sourceFolder, "rename files in ");
        !reason.IsEmpty())
        return reason;
    if (!disk.IsStillThere(entry.m_strOldPath))
        return "The file is no longer here";
    if (source.m_bOwnFilesOnly && !disk.IsOwnFile(entry.m_strOldPath))
        return "No permission to rename another user's files in " + sourceFolder;

    Text folderText = FolderOf(stepTarget ? stepTarget->Chars() : path);
    const PlanFolder* pTarget = &folders.Get(folderText);
    if (makeFolders && pTarget->m_state == FolderNotAFolder)
        return CString(std::u32string{folderText}) + " is a file, not a folder";
    if (makeFolders && pTarget->m_state == FolderMissing)
    {
        // The run makes every folder from the nearest one that exists down: each must be
        // a name that one can hold.
        const Text missingFolder = folderText;
        while (pTarget->m_state == FolderMissing && folderText != U"/" && folderText != U".")
        {
            folderText = FolderOf(folderText);
            pTarget = &folders.Get(folderText);
        }
        if (pTarget->m_state == FolderNotAFolder)
            return CString(std::u32string{folderText}) + " is a file, not a folder";
        if (pTarget->m_state == FolderPresent)
        {
            const std::size_t from = folderText == U"/" ? 0 : folderText.size();
            for (std::size_t at = from; at < missingFolder.size();)
            {
                const std::size_t end =
                    std::min(missingFolder.find(U'/', at + 1), missingFolder.size());
                const Text part = missingFolder.substr(at + 1, end - at - 1);
                if (CString reason = FatNameReason(part, pTarget->m_names); !reason.IsEmpty())
                    return reason;
                if (static_cast<long>(CString::Utf8Size(part)) > pTarget->m_nNameMax)
                    return CString::FromUtf8("Longer than the " +
                                             std::to_string(pTarget->m_nNameMax) +
                                             " bytes a name may have here");
                at = end;
            }
            *missing = true;
        }
    }
    const PlanFolder& target = *pTarget;
    const CString folder(std::u32string{folderText});
    switch (target.m_state)
    {
    case FolderMissing:
        return "The folder " + folder + " does not exist";
    case FolderNotAFolder:
        return folder + " is not a folder";
    case FolderUnreachable:
        return "The folder " + folder + " cannot be reached";
    case FolderPresent:
        break;
    }
    *ignoresCase = target.m_bIgnoresCase;
    if (CString reason = FatNameReason(path.substr(slash + 1), target.m_names); !reason.IsEmpty())
        return reason;
    if (static_cast<long>(nameBytes) > target.m_nNameMax)
        return CString::FromUtf8("Longer than the " + std::to_string(target.m_nNameMax) +
                                 " bytes a name may have here");
    if (IsBelow(newPath.Chars(), entry.m_strOldPath.Chars()))
        return "A folder cannot be moved into itself";
    // A move never copies, so it cannot leave its file system.
    if (source.m_nDevice != target.m_nDevice)
        return "The folder " + folder + " is on another file system; files are never copied";
    if (CString reason = NoRenameReason(target, folder, "move files into "); !reason.IsEmpty())
        return reason;
    if (source.m_bLosesFolderContents && disk.IsFolder(entry.m_strOldPath))
        return "This file system (fusefat) loses what a folder holds when the folder is "
               "renamed";
    return {};
}

// The path with its name folded as in a folder that ignores case; the folder is kept as
// spelled, as the batch names each folder one way. Lower case as the run's case checks
// take it, then folded: FAT and exFAT fold some letters that lower case keeps apart
// (final sigma), and a pair folded that the disk keeps apart is only refused.
std::u32string CaseKey(const CString& path)
{
    const Text text = path.Chars();
    const std::size_t slash = text.rfind(U'/');
    const std::size_t nameAt = slash == Text::npos ? 0 : slash + 1;
    CString name(std::u32string(text.substr(nameAt)));
    name.MakeLower();
    std::u32string key(text.substr(0, nameAt));
    key.reserve(text.size());
    for (const char32_t c : name)
        key +=
            CString::IsRawByte(c)
                ? c
                : static_cast<char32_t>(u_foldCase(static_cast<UChar32>(c), U_FOLD_CASE_DEFAULT));
    return key;
}

// Where a folder ignores letter case, names that differ only in case are one name: two new
// names of the batch, or a new name and the old name of another file there. The exact
// matches are judged already; these come after them, as the disk would meet them. Nothing
// to do, and nothing spent, where no folder of the batch ignores case.
// Returns true when a new name is the old name of another entry, but for letter case, that
// moves away: the order decides about those.
bool MarkCaseConflicts(CRenamePlan& plan, const std::vector<char>& foldsCase)
{
    if (std::find(foldsCase.begin(), foldsCase.end(), 1) == foldsCase.end())
        return false;
    bool freedByMove = false;
    const std::size_t count = plan.size();
    std::unordered_map<std::u32string, std::uint32_t> newKeys; // the last entry with the key
    std::vector<bool> hasLaterTwin(count, false);
    for (std::size_t i = 0; i < count; ++i)
    {
        if (!foldsCase[i])
            continue;
        auto [at, added] =
            newKeys.try_emplace(CaseKey(plan.GetNewPath(i)), static_cast<std::uint32_t>(i));
        if (!added)
        {
            if (plan.GetNewPath(at->second) != plan.GetNewPath(i))
                hasLaterTwin[at->second] = true;
            at->second = static_cast<std::uint32_t>(i);
        }
    }
    // Old names as those folders find them: the first entry with the key, and whether
    // another old path has it too (a file set may name one file twice).
    std::unordered_map<std::u32string, std::pair<std::uint32_t, bool>> oldKeys;
    for (std::size_t i = 0; i < count; ++i)
    {
        std::u32string key = CaseKey(plan.GetOldPath(i));
        if (!newKeys.contains(key))
            continue;
        auto [at, added] =
            oldKeys.try_emplace(std::move(key), static_cast<std::uint32_t>(i), false);
        if (!added && plan.GetOldPath(at->second.first) != plan.GetOldPath(i))
            at->second.second = true;
    }
    for (std::size_t i = 0; i < count; ++i)
    {
        if (!foldsCase[i] || (plan.GetStatus(i) != StatusOK && plan.GetStatus(i) != StatusExisting))
            continue;
        const RenamePlanEntry entry = plan[i];
        CString reason;
        if (hasLaterTwin[i])
            reason = "A later file in the list gets the same new name in other letter case, "
                     "and this folder ignores case";
        else if (const auto old = oldKeys.find(CaseKey(entry.m_strNewPath));
                 old != oldKeys.end() &&
                 (old->second.second || plan.GetOldPath(old->second.first) != entry.m_strOldPath))
        {
            // Another entry that moves away frees the name, once the moves are ordered.
            // What the disk found there is that entry, under the other spelling.
            if (!old->second.second && plan.GetStatus(old->second.first) == StatusOK)
            {
                freedByMove = true;
                if (plan.GetStatus(i) == StatusExisting)
                    plan.SetStatus(i, StatusOK);
            }
            else
                reason = "Another file in the list has this name in other letter case, and "
                         "this folder ignores case";
        }
        if (!reason.IsEmpty())
            plan.SetStatus(i, StatusConflict, reason);
    }
    return freedByMove;
}

std::string Bytes(const CString& path)
{
    return path.ToUtf8();
}

// Numbers the new paths that clash, before they are judged, so that the judging checks the
// numbered names as any other; new hashes follow. Empty once a stop is requested.
std::optional<std::vector<CClashCounter::NumberedPath>>
NumberClashes(const RenamePlanOptions& options, const CStringList& files, CStringList& newList,
              std::vector<std::size_t>& newHashes,
              const std::vector<std::pair<std::size_t, CString>>& unusable, CFolderAnswers& answers,
              CPlanDisk& disk, std::size_t workers)
{
    if (!CClashCounter::CheckPattern(options.m_strCounter).IsEmpty())
        return std::vector<CClashCounter::NumberedPath>{};
    const auto count = static_cast<std::size_t>(files.GetCount());
    std::vector<char> leaveAlone(count, 0);
    for (const auto& each : unusable)
        leaveAlone[each.first] = 1;
    const auto ignoresCase = [&answers](Packed folder)
    { return answers.Get(UnpackText(folder).Chars()).m_bIgnoresCase; };
    std::optional<std::vector<CClashCounter::NumberedPath>> numbered =
        CClashCounter(options.m_strCounter)
            .Settle(files, newList, leaveAlone, ignoresCase, CaseKey, disk,
                    static_cast<int>(workers), options.m_stop);
    if (!numbered || numbered->empty())
        return numbered;
    newList = CClashCounter::WithNumbers(newList, *numbered);
    for (const CClashCounter::NumberedPath& each : *numbered)
        newHashes[each.m_nIndex] = HashOf(newList.GetPacked(static_cast<int>(each.m_nIndex)));
    return numbered;
}

constexpr std::size_t kProgressRows = 4096;

// The missing folders above the new paths of the OK entries that need them, outermost
// first, each once.
std::shared_ptr<PlanFolders> FoldersToMake(const CRenamePlan& plan, const std::vector<char>& needs,
                                           CFolderCache& folders)
{
    auto made = std::make_shared<PlanFolders>();
    std::unordered_set<std::u32string> seen;
    std::vector<std::u32string> chain;
    for (std::size_t i = 0; i < needs.size(); ++i)
    {
        if (!needs[i] || plan.GetStatus(i) != StatusOK)
            continue;
        const CString newPath = plan.GetNewPath(i);
        chain.clear();
        for (Text folder = FolderOf(newPath.Chars());
             folder != U"/" && folder != U"." && folders.Get(folder).m_state == FolderMissing &&
             !seen.contains(std::u32string(folder));
             folder = FolderOf(folder))
            chain.emplace_back(folder);
        for (auto it = chain.rbegin(); it != chain.rend(); ++it)
        {
            made->m_make.push_back(CString(*it).ToUtf8());
            seen.insert(std::move(*it));
        }
    }
    return made;
}

// Fewer files than this are planned sooner than a thread for the early look at their
// folders is started.
constexpr std::size_t kEarlyFolderFiles = 1024;

// Tells the disk how many files of the batch are in each folder, in the order the folders
// come, before the new names are known.
void ExpectFilesFolders(const CStringList& files, CPlanDisk& disk)
{
    std::unordered_map<Packed, std::size_t> index; // into counts
    std::vector<std::pair<Packed, std::size_t>> counts;
    std::size_t last = 0;
    for (int i = 0; i < files.GetCount(); ++i)
    {
        const Packed folder = PackedFolderOf(files.GetPacked(i));
        if (counts.empty() || counts[last].first != folder)
        {
            last = index.try_emplace(folder, counts.size()).first->second;
            if (last == counts.size())
                counts.emplace_back(folder, 0);
        }
        ++counts[last].second;
    }
    for (const auto& [folder, count] : counts)
        disk.ExpectLookUpsSoon(UnpackText(folder), count);
}

// Where every path was compared exactly and no entry lies in a folder of the batch, only
// names wait for names: the order follows from which entry takes whose old name, which
// the plan knows already. moves(i) tells that entry i was judged OK.
template <typename Moves>
GraphOrder OrderByNames(const CStringList& files, const std::vector<std::uint32_t>& takesOld,
                        const std::vector<char>& repeatedOld, Moves moves)
{
    const std::size_t count = takesOld.size();
    MoveGraph graph;
    graph.m_status.resize(count);
    graph.m_namePred.assign(count, kNoEntry);
    for (std::size_t i = 0; i < count; ++i)
    {
        MoveOrderStatus& status = graph.m_status[i];
        status = repeatedOld[i] ? OrderSameFile : !moves(i) ? OrderNotMoved : OrderOK;
        if (status == OrderOK && takesOld[i] != kEmpty && takesOld[i] != i)
            graph.m_namePred[i] = takesOld[i];
    }
    // Each takes the other's name exactly, so only the folders are left to compare.
    graph.m_canExchange = [&files](std::uint32_t first, std::uint32_t other)
    {
        return PackedFolderOf(files.GetPacked(static_cast<int>(first))) ==
               PackedFolderOf(files.GetPacked(static_cast<int>(other)));
    };
    return OrderGraph(std::move(graph));
}

// What OrderPlan does with an order, for one by names.
void TakeOrder(CRenamePlan& plan, GraphOrder order)
{
    const std::size_t count = plan.size();
    bool depends = false;
    for (std::size_t i = 0; i < count; ++i)
    {
        const MoveOrderStatus status = order.m_status[i];
        if (plan.GetStatus(i) == StatusOK && status != OrderOK && status != OrderNotMoved)
            plan.SetStatus(i, StatusConflict,
                           GraphOrderReason(order, i,
                                            [&plan](std::size_t other)
                                            { return plan.GetOldPathBytes(other); }));
    }
    for (std::size_t i = 0; i < count && order.m_bAllOrdered && !depends; ++i)
        depends = order.m_notes[i].m_nAfter >= 0 || order.m_notes[i].m_nCycle > 0;
    if (!order.m_bAllOrdered || !depends)
    {
        plan.SetOrder(nullptr);
        return;
    }
    auto planOrder = std::make_shared<PlanOrder>();
    planOrder->m_steps = std::move(order.m_steps);
    planOrder->m_notes = std::move(order.m_notes);
    plan.SetOrder(std::move(planOrder));
}

} // namespace

CRenamePlan PlanRenames(const CStringList& files, RenameScope scope, const CRuleList& rules,
                        const RenamePlanOptions& options)
{
    CSystemPlanDisk disk;
    return PlanRenames(files, scope, rules, disk, options);
}

CRenamePlan PlanRenames(const CStringList& files, RenameScope scope, const CRuleList& rules,
                        CPlanDisk& disk, const RenamePlanOptions& options)
{
    const auto count = static_cast<std::size_t>(files.GetCount());
    const std::stop_token stop = options.m_stop;
    const std::size_t chunks = (count + kChunkRows - 1) / kChunkRows;
    const std::size_t workers = std::clamp<std::size_t>(
        static_cast<std::size_t>(options.m_nWorkers > 0 ? options.m_nWorkers : WorkerCount()), 1,
        std::max<std::size_t>(1, chunks));
    // The disk may begin reading a folder that many of the files are in while the rules
    // work; waited for before the plan returns, however it returns.
    std::future<void> early;
    if (count >= kEarlyFolderFiles && workers > 1)
    {
        try
        {
            early = std::async(std::launch::async,
                               [&files, &disk] { ExpectFilesFolders(files, disk); });
        }
        catch (const std::system_error&)
        {
            // No thread for it: the folders are read as the first look-up comes.
        }
    }
    // One crew for all the passes: making the threads again for each took a millisecond or
    // two every time.
    CWorkerCrew crew(static_cast<int>(workers));
    const auto run = [&](const std::function<void(int, std::size_t, std::size_t)>& work)
    { return crew.Run(count, kChunkRows, stop, work); };

    std::vector<CRuleList> copies;
    copies.reserve(workers - 1);
    for (std::size_t worker = 1; worker < workers; ++worker)
        copies.push_back(rules.Clone());
    // The new paths are packed as they are made, a chunk's in a buffer of its own, and then
    // put one after another: a million of them as texts would take several times the room.
    std::vector<std::string> chunkBytes(chunks);
    std::vector<std::size_t> newEnds(count);
    // Where a rule could not name the file, why, by chunk, in the order of the files: its
    // "new" path is then no name at all. Few files have one, so none costs room.
    std::vector<std::vector<std::pair<std::size_t, CString>>> unusableByChunk(chunks);
    const bool named = run(
        [&](int worker, std::size_t first, std::size_t last)
        {
            const CRuleList& chain =
                worker == 0 ? rules : std::as_const(copies[static_cast<std::size_t>(worker) - 1]);
            std::string& bytes = chunkBytes[first / kChunkRows];
            for (std::size_t i = first; i < last; ++i)
            {
                const CString oldPath = files[static_cast<int>(i)];
                CString part;
                CString unusable;
                CString typed;
                const CString newPath = options.m_typedNewPath && options.m_typedNewPath(i, typed)
                                            ? typed
                                        : options.m_knownNewPart && options.m_knownNewPart(i, part)
                                            ? PutScopePart(oldPath, scope, part)
                                            : GetNewPath(oldPath, scope, chain,
                                                         static_cast<std::int64_t>(i), &unusable);
                if (!unusable.IsEmpty())
                    unusableByChunk[first / kChunkRows].emplace_back(i, std::move(unusable));
                PackText(bytes, newPath);
                newEnds[i] = bytes.size();
            }
        });
    std::vector<std::pair<std::size_t, CString>> unusable;
    for (auto& chunk : unusableByChunk)
        for (auto& each : chunk)
            unusable.push_back(std::move(each));
    unusableByChunk = {};
    if (!named)
        return {};
    std::string allBytes;
    std::size_t total = 0;
    for (const std::string& bytes : chunkBytes)
        total += bytes.size();
    allBytes.reserve(total);
    for (std::size_t chunk = 0; chunk < chunks; ++chunk)
    {
        const std::size_t base = allBytes.size();
        allBytes += chunkBytes[chunk];
        std::string().swap(chunkBytes[chunk]);
        const std::size_t last = std::min(count, (chunk + 1) * kChunkRows);
        for (std::size_t i = chunk * kChunkRows; i < last; ++i)
            newEnds[i] += base;
    }
    CStringList newList = CStringList::FromPacked(std::move(allBytes), std::move(newEnds));
    const auto newPathAt = [&newList](std::size_t i)
    { return newList.GetPacked(static_cast<int>(i)); };
    const auto oldPathAt = [&files](std::size_t i) { return files.GetPacked(static_cast<int>(i)); };

    // Each old path is looked up to see the file is there, and each new path that no file of
    // the batch leaves. Which ones those are is known only once the tables below are made,
    // but numbering asks about the folders before: then every new path counts.
    const bool numbers = options.m_clashes == ClashesCounter;
    const auto addRun = [](std::vector<FolderRun>& runs, Packed path, bool file)
    {
        const Packed folder = PackedFolderOf(path);
        if (runs.empty() || runs.back().m_folder != folder)
            runs.push_back({folder, HashOf(folder), 0, 0});
        ++(file ? runs.back().m_nFiles : runs.back().m_nOthers);
    };
    std::vector<std::size_t> newHashes(count);
    std::vector<std::size_t> oldHashes(count);
    std::vector<std::vector<FolderRun>> folderRuns(workers);
    run(
        [&](int worker, std::size_t first, std::size_t last)
        {
            std::vector<FolderRun>& runs = folderRuns[static_cast<std::size_t>(worker)];
            for (std::size_t i = first; i < last; ++i)
            {
                newHashes[i] = HashOf(newPathAt(i));
                oldHashes[i] = HashOf(oldPathAt(i));
                addRun(runs, oldPathAt(i), true);
                if (numbers)
                    addRun(runs, newPathAt(i), false);
            }
        });
    if (stop.stop_requested())
        return {};
    // Made before the first folder is asked about, which a numbering does early.
    std::optional<CFolderCounts> targets;
    std::optional<CFolderAnswers> answers;
    std::vector<CClashCounter::NumberedPath> numbered;
    if (numbers)
    {
        targets.emplace(folderRuns);
        answers.emplace(disk, *targets, workers);
        auto settled =
            NumberClashes(options, files, newList, newHashes, unusable, *answers, disk, workers);
        if (!settled)
            return {};
        numbered = std::move(*settled);
    }

    // The two conflict checks compare exactly, as scans of the lists would: each table keeps
    // one entry of a path, the same one in whatever order the workers put them in.
    std::vector<char> hasLaterTwin(count, 0); // a later entry has the same new path
    std::vector<char> repeatedOld(count, 0);  // an earlier entry has the same old path
    std::vector<Slot> newPaths = MakeSlots(count);
    std::vector<Slot> oldPaths = MakeSlots(count);
    const bool indexed = run(
        [&](int, std::size_t first, std::size_t last)
        {
            for (std::size_t i = first; i < last; ++i)
            {
                const auto index = static_cast<std::uint32_t>(i);
                InsertAnyOrder(oldPaths, oldHashes[i], index, oldPathAt, true, repeatedOld);
                InsertAnyOrder(newPaths, newHashes[i], index, newPathAt, false, hasLaterTwin);
            }
        });
    if (!indexed)
        return {};
    std::vector<std::size_t>().swap(oldHashes);

    // Whether any entry depends on another: a new path that is another's old path, or an
    // old or new path below a folder that the batch moves (by its old path or its new one).
    // A batch mostly lies in one folder, so each worker keeps the last folder's answer.
    std::vector<std::uint32_t> takesOld(count, kEmpty);
    std::vector<char> nestedFound(workers, 0);
    const bool looked = run(
        [&](int worker, std::size_t first, std::size_t last)
        {
            char& any = nestedFound[static_cast<std::size_t>(worker)];
            const auto below = [&](Packed path, bool intoNew)
            {
                for (std::size_t slash = FindSlash(path, 1); slash != Packed::npos;
                     slash = FindSlash(path, slash + 1))
                {
                    const Packed folder = path.substr(0, slash);
                    const std::size_t hash = HashOf(folder);
                    if (Probe(oldPaths, hash, folder, oldPathAt).m_index != kEmpty ||
                        (intoNew && Probe(newPaths, hash, folder, newPathAt).m_index != kEmpty))
                        return true;
                }
                return false;
            };
            Packed lastOld;
            Packed lastNew;
            bool checkedOld = false;
            bool checkedNew = false;
            std::vector<FolderRun>& runs = folderRuns[static_cast<std::size_t>(worker)];
            for (std::size_t i = first; i < last; ++i)
            {
                takesOld[i] = Probe(oldPaths, newHashes[i], newPathAt(i), oldPathAt).m_index;
                if (!numbers && takesOld[i] == kEmpty)
                    addRun(runs, newPathAt(i), false);
                if (any)
                    continue;
                const Packed oldFolder = PackedFolderOf(oldPathAt(i));
                if (!checkedOld || oldFolder != lastOld)
                {
                    checkedOld = true;
                    lastOld = oldFolder;
                    any = below(oldPathAt(i), false);
                }
                const Packed newFolder = PackedFolderOf(newPathAt(i));
                if (!any && (!checkedNew || newFolder != lastNew))
                {
                    checkedNew = true;
                    lastNew = newFolder;
                    any = below(newPathAt(i), true);
                }
            }
        });
    if (!looked)
        return {};
    std::vector<Slot>().swap(newPaths);
    if (!answers)
    {
        targets.emplace(folderRuns);
        answers.emplace(disk, *targets, workers);
    }
    std::vector<std::vector<FolderRun>>().swap(folderRuns);

    // Moves that depend on each other are ordered; where an entry's own step goes into a
    // folder of the batch that moves after it, the disk is asked about that folder. A batch
    // of plain moves skips all of it.
    const bool nested = std::find(nestedFound.begin(), nestedFound.end(), 1) != nestedFound.end();
    bool dependent = nested;
    for (std::size_t i = 0; i < count && !dependent; ++i)
        dependent = takesOld[i] != kEmpty && takesOld[i] != i;
    // Only a folder of the batch above a path makes a step target other than the new path.
    std::unordered_map<std::uint32_t, CString> stepTargets;
    if (nested)
    {
        std::vector<MoveRequest> requests(count);
        for (std::size_t i = 0; i < count; ++i)
        {
            requests[i].m_strOldPath = Bytes(files[static_cast<int>(i)]);
            requests[i].m_strNewPath = Bytes(newList[static_cast<int>(i)]);
        }
        const MoveOrder first = OrderMoves(requests);
        for (std::size_t i = 0; i < count; ++i)
        {
            if (first.m_entries[i].m_strStepTarget != requests[i].m_strNewPath)
                stepTargets.emplace(static_cast<std::uint32_t>(i),
                                    CString::FromUtf8(first.m_entries[i].m_strStepTarget));
        }
    }

    // A batch of plain moves is mostly judged OK throughout, and its order then needs nothing
    // from the disk: it is worked out beside the judging, and used where that holds.
    std::future<GraphOrder> guessed;
    if (dependent && !nested && workers > 1)
    {
        try
        {
            guessed = std::async(std::launch::async,
                                 [&] {
                                     return OrderByNames(files, takesOld, repeatedOld,
                                                         [](std::size_t) { return true; });
                                 });
        }
        catch (const std::system_error&)
        {
        }
    }

    // What is left depends on each entry alone, and it is where the time goes: the disk.
    std::vector<char> foldsCase(count, 0); // the new path's folder ignores letter case
    std::vector<char> makesFolders(options.m_bMakeFolders ? count : 0, 0);
    std::vector<CFolderCache> caches(workers, CFolderCache(*answers));
    std::vector<std::uint8_t> statuses(count, StatusOK);
    // The reasons each worker found, in ascending order of their entries.
    std::vector<std::vector<std::pair<std::size_t, CString>>> reasons(workers);
    std::mutex progressMutex;
    std::size_t judged = 0;
    std::size_t reported = 0;
    // One entry against the disk; stepTarget as BadNameReason takes it.
    const auto judge =
        [&](CFolderCache& folders, std::size_t i, const CString* stepTarget, CString* reasonOut)
    {
        const RenamePlanEntry entry{
            StatusOK, files[static_cast<int>(i)], newList[static_cast<int>(i)], {}};
        const CString& newPath = entry.m_strNewPath;
        bool ignoresCase = false;
        // An entry that only travels with its folder makes no step of its own.
        const bool travels = stepTarget && *stepTarget == entry.m_strOldPath;
        bool missing = false;
        CString reason = BadNameReason(entry, folders, disk, &ignoresCase, stepTarget,
                                       options.m_bMakeFolders, &missing);
        foldsCase[i] = ignoresCase;
        if (missing)
            makesFolders[i] = 1;
        if (const auto found =
                std::lower_bound(unusable.begin(), unusable.end(), i,
                                 [](const std::pair<std::size_t, CString>& each, std::size_t index)
                                 { return each.first < index; });
            found != unusable.end() && found->first == i)
            reason = found->second;
        RenameStatus status = StatusBadName;
        if (reason.IsEmpty())
        {
            status = StatusConflict;
            const CString& atStep = stepTarget ? *stepTarget : newPath;
            std::string packedStep;
            if (stepTarget)
                PackText(packedStep, atStep);
            if (hasLaterTwin[i])
                reason = "A later file in the list gets the same new name";
            else if (takesOld[i] == i)
                reason = "The new name is the same as the old one";
            else if (takesOld[i] != kEmpty || travels)
                status = StatusOK; // the order decides: that entry moves away first
            else if (stepTarget &&
                     Probe(oldPaths, HashOf(packedStep), packedStep, oldPathAt).m_index != kEmpty)
                status = StatusOK;
            else if (disk.Exists(atStep) && (DiffersIgnoringCase(atStep, entry.m_strOldPath) ||
                                             !disk.IsSameFile(entry.m_strOldPath, atStep)))
            {
                // Equal but for letter case, it is the file itself only where the disk
                // says so: on a file system that keeps case apart it is another file.
                status = StatusExisting;
                reason = "Another file or folder already has this name";
            }
            else
                status = StatusOK;
        }
        *reasonOut = std::move(reason);
        return status;
    };
    const bool complete = run(
        [&](int worker, std::size_t first, std::size_t last)
        {
            CFolderCache& folders = caches[static_cast<std::size_t>(worker)];
            auto& found = reasons[static_cast<std::size_t>(worker)];
            for (std::size_t i = first; i < last; ++i)
            {
                if (stop.stop_requested())
                    return;
                const auto target = stepTargets.empty()
                                        ? stepTargets.end()
                                        : stepTargets.find(static_cast<std::uint32_t>(i));
                CString reason;
                const RenameStatus status = judge(
                    folders, i, target == stepTargets.end() ? nullptr : &target->second, &reason);
                statuses[i] = static_cast<std::uint8_t>(status);
                if (!reason.IsEmpty())
                    found.emplace_back(i, std::move(reason));
            }
            if (options.m_progress)
            {
                const std::lock_guard lock(progressMutex);
                judged += last - first;
                if (judged - reported >= kProgressRows || judged == count)
                {
                    reported = judged;
                    options.m_progress(judged, count);
                }
            }
        });
    // A stop that comes as the last entry is judged still gives up the plan, so that a
    // caller who asked for it never goes on with a plan.
    if (!complete || stop.stop_requested())
        return {};
    CRenamePlan plan(files, newList);
    std::vector<std::pair<std::size_t, CString>> allReasons;
    for (auto& found : reasons)
    {
        allReasons.insert(allReasons.end(), std::make_move_iterator(found.begin()),
                          std::make_move_iterator(found.end()));
        std::vector<std::pair<std::size_t, CString>>().swap(found);
    }
    std::sort(allReasons.begin(), allReasons.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    std::size_t next = 0;
    for (std::size_t i = 0; i < count; ++i)
    {
        const auto status = static_cast<RenameStatus>(statuses[i]);
        if (next < allReasons.size() && allReasons[next].first == i)
            plan.SetStatus(i, status, allReasons[next++].second);
        else if (status != StatusOK)
            plan.SetStatus(i, status);
    }
    // A step into a folder of the batch that cannot move after all: the entry goes to its new
    // path as it is, and is judged there.
    for (const auto& [i, target] : stepTargets)
    {
        std::string packed;
        PackText(packed, target);
        for (std::size_t slash = FindLastSlash(packed); slash != Packed::npos && slash > 0;
             slash = FindLastSlash(Packed(packed).substr(0, slash)))
        {
            const Packed folder = Packed(packed).substr(0, slash);
            const std::uint32_t j = Probe(oldPaths, HashOf(folder), folder, oldPathAt).m_index;
            if (j == kEmpty)
                continue;
            if (plan.GetStatus(j) != StatusOK && j != i)
            {
                CString reason;
                const RenameStatus status = judge(caches[0], i, nullptr, &reason);
                plan.SetStatus(i, status, reason);
            }
            break;
        }
    }
    const bool foldsAnywhere = std::find(foldsCase.begin(), foldsCase.end(), 1) != foldsCase.end();
    if (dependent && !nested && !foldsAnywhere)
    {
        const bool allOK = PlanIsAllOK(plan);
        TakeOrder(plan, allOK && guessed.valid()
                            ? guessed.get()
                            : OrderByNames(files, takesOld, repeatedOld,
                                           [&plan](std::size_t i)
                                           { return plan.GetStatus(i) == StatusOK; }));
    }
    else if (MarkCaseConflicts(plan, foldsCase) || dependent)
        OrderPlan(&plan, foldsCase);
    CClashCounter::Explain(plan, numbered);
    if (std::find(makesFolders.begin(), makesFolders.end(), 1) != makesFolders.end())
        plan.SetFolders(FoldersToMake(plan, makesFolders, caches[0]));
    return plan;
}

void OrderPlan(CRenamePlan* plan, const std::vector<char>& ignoresCase)
{
    const std::size_t count = plan->size();
    if (count == 0)
        return;
    // An undo is mostly a batch of plain moves back: the order's look-ups of whole paths
    // cost hundreds of megabytes for a million of them, and a look at the packed paths tells
    // first whether there is anything to order. Where case is ignored, spellings that differ
    // may still depend on each other, which only the order sees.
    if (ignoresCase.empty() && !plan->MayDependOnEachOther())
    {
        if (plan->GetOrder())
            plan->SetOrder(nullptr);
        return;
    }
    std::vector<MoveRequest> requests(count);
    for (std::size_t i = 0; i < count; ++i)
    {
        MoveRequest& request = requests[i];
        request.m_strOldPath = plan->GetOldPathBytes(i);
        request.m_strNewPath = plan->GetNewPathBytes(i);
        request.m_bIgnoreCase = !ignoresCase.empty() && ignoresCase[i];
        request.m_bMoves = plan->GetStatus(i) == StatusOK;
    }
    const MoveOrder order = OrderMoves(requests);
    bool depends = false;
    for (std::size_t i = 0; i < count; ++i)
    {
        const MoveOrderEntry& entry = order.m_entries[i];
        if (plan->GetStatus(i) == StatusOK && entry.m_status != OrderOK &&
            entry.m_status != OrderNotMoved)
            plan->SetStatus(i, entry.m_status == OrderIntoItself ? StatusBadName : StatusConflict,
                            entry.m_strReason);
        depends = depends || entry.m_nAfter >= 0 || entry.m_nFolder >= 0 || entry.m_nInside > 0 ||
                  entry.m_nCycle > 0 || entry.m_strStepTarget != requests[i].m_strNewPath;
    }
    if (!order.m_bAllOrdered || !depends)
    {
        plan->SetOrder(nullptr);
        return;
    }
    auto planOrder = std::make_shared<PlanOrder>();
    planOrder->m_steps = order.m_steps;
    planOrder->m_notes.resize(count);
    for (std::size_t i = 0; i < count; ++i)
    {
        const MoveOrderEntry& entry = order.m_entries[i];
        planOrder->m_notes[i] = {entry.m_nAfter,  entry.m_nCycle,   entry.m_nFolder,
                                 entry.m_nInside, entry.m_bPrivate, entry.m_bExchange};
        if (entry.m_strStepTarget != requests[i].m_strNewPath)
            planOrder->m_stepTargets.emplace(static_cast<std::uint32_t>(i), entry.m_strStepTarget);
    }
    plan->SetOrder(std::move(planOrder));
}

bool CRenamePlan::MayDependOnEachOther() const
{
    if (!m_pData)
        return false;
    const CStringList& oldPaths = m_pData->m_oldPaths;
    const CStringList& newPaths = m_pData->m_newPaths;
    const CTextIndex olds(oldPaths);
    const CTextIndex news(newPaths);
    // A folder of the batch above a path, by its old path or (for a new path) its new one.
    const auto below = [&](Packed path, bool intoNew)
    {
        for (std::size_t slash = FindSlash(path, 1); slash != Packed::npos;
             slash = FindSlash(path, slash + 1))
        {
            const Packed folder = path.substr(0, slash);
            if (olds.Find(oldPaths, folder) != CTextIndex::kNone ||
                (intoNew && news.Find(newPaths, folder) != CTextIndex::kNone))
                return true;
        }
        return false;
    };
    // A batch mostly lies in one folder: each folder is looked at once in a row.
    Packed lastOld;
    Packed lastNew;
    bool checked = false;
    for (std::size_t i = 0; i < size(); ++i)
    {
        const Packed oldPath = oldPaths.GetPacked(static_cast<int>(i));
        const Packed newPath = newPaths.GetPacked(static_cast<int>(i));
        const std::size_t takes = olds.Find(oldPaths, newPath);
        if ((takes != CTextIndex::kNone && takes != i) || news.Find(newPaths, newPath) != i ||
            olds.Find(oldPaths, oldPath) != i)
            return true;
        const Packed oldFolder = PackedFolderOf(oldPath);
        const Packed newFolder = PackedFolderOf(newPath);
        if (!checked || oldFolder != lastOld)
        {
            if (below(oldPath, false))
                return true;
            lastOld = oldFolder;
        }
        if (!checked || newFolder != lastNew)
        {
            if (below(newPath, true))
                return true;
            lastNew = newFolder;
        }
        checked = true;
    }
    return false;
}

bool PlanIsAllOK(const CRenamePlan& plan)
{
    if (plan.empty())
        return false;
    for (std::size_t i = 0; i < plan.size(); ++i)
    {
        if (plan.GetStatus(i) != StatusOK)
            return false;
    }
    return true;
}

CRenamePlan::CRenamePlan(std::initializer_list<RenamePlanEntry> entries)
{
    for (const RenamePlanEntry& entry : entries)
        push_back(entry);
}

CRenamePlan::CRenamePlan(CStringList oldPaths, CStringList newPaths)
{
    if (oldPaths.IsEmpty())
        return;
    m_pData = std::make_shared<Data>();
    m_pData->m_statuses.assign(static_cast<std::size_t>(oldPaths.GetCount()), StatusOK);
    m_pData->m_oldPaths = std::move(oldPaths);
    m_pData->m_newPaths = std::move(newPaths);
}

CRenamePlan::Data& CRenamePlan::Own()
{
    if (!m_pData)
        m_pData = std::make_shared<Data>();
    else if (m_pData.use_count() > 1)
        m_pData = std::make_shared<Data>(*m_pData);
    return *m_pData;
}

RenamePlanEntry CRenamePlan::operator[](std::size_t index) const
{
    return {GetStatus(index), GetOldPath(index), GetNewPath(index), GetReason(index)};
}

CString CRenamePlan::GetOldPath(std::size_t index) const
{
    return m_pData->m_oldPaths[static_cast<int>(index)];
}

CString CRenamePlan::GetNewPath(std::size_t index) const
{
    return m_pData->m_newPaths[static_cast<int>(index)];
}

CString CRenamePlan::GetReason(std::size_t index) const
{
    const std::vector<std::uint32_t>& reasons = m_pData->m_reasons;
    if (reasons.empty() || reasons[index] == 0)
        return {};
    return m_pData->m_texts[static_cast<int>(reasons[index] - 1)];
}

int CRenamePlan::GetOldPathLength(std::size_t index) const
{
    return m_pData->m_oldPaths.GetLength(static_cast<int>(index));
}

int CRenamePlan::GetNewPathLength(std::size_t index) const
{
    return m_pData->m_newPaths.GetLength(static_cast<int>(index));
}

void CRenamePlan::reserve(std::size_t entries, std::size_t oldPathBytes, std::size_t newPathBytes)
{
    Data& data = Own();
    data.m_oldPaths.Reserve(entries, oldPathBytes);
    data.m_newPaths.Reserve(entries, newPathBytes);
    data.m_statuses.reserve(entries);
}

void CRenamePlan::SetOrder(std::shared_ptr<const PlanOrder> order)
{
    if (!order && !GetOrder())
        return;
    Own().m_pOrder = std::move(order);
}

void CRenamePlan::SetFolders(std::shared_ptr<const PlanFolders> folders)
{
    if (!folders && !GetFolders())
        return;
    Own().m_pFolders = std::move(folders);
}

CString CRenamePlan::GetNote(std::size_t index) const
{
    const PlanOrder* order = GetOrder();
    if (!order || index >= order->m_notes.size())
        return {};
    MoveOrderEntry entry;
    entry.TakeNote(order->m_notes[index]);
    entry.m_strStepTarget = GetStepTarget(index);
    return MoveNote(entry, index, [this](std::size_t other) { return GetOldPathBytes(other); });
}

std::string CRenamePlan::GetStepTarget(std::size_t index) const
{
    if (const PlanOrder* order = GetOrder())
    {
        const auto found = order->m_stepTargets.find(static_cast<std::uint32_t>(index));
        if (found != order->m_stepTargets.end())
            return found->second;
    }
    return GetNewPathBytes(index);
}

namespace
{

// ASCII packs as itself, and is its own UTF-8.
std::string PackedBytes(const CStringList& list, std::size_t index)
{
    const std::string_view packed = list.GetPacked(static_cast<int>(index));
    if (std::all_of(packed.begin(), packed.end(),
                    [](char c) { return (static_cast<unsigned char>(c) & 0x80) == 0; }))
        return std::string(packed);
    return list[static_cast<int>(index)].ToUtf8();
}

} // namespace

std::string CRenamePlan::GetOldPathBytes(std::size_t index) const
{
    return PackedBytes(m_pData->m_oldPaths, index);
}

std::string CRenamePlan::GetNewPathBytes(std::size_t index) const
{
    return PackedBytes(m_pData->m_newPaths, index);
}

void CRenamePlan::push_back(const RenamePlanEntry& entry)
{
    Data& data = Own();
    data.m_pOrder.reset();
    data.m_oldPaths.AddTail(entry.m_strOldPath);
    data.m_newPaths.AddTail(entry.m_strNewPath);
    data.m_statuses.push_back(static_cast<std::uint8_t>(entry.m_status));
    if (!data.m_reasons.empty())
        data.m_reasons.push_back(0);
    SetStatus(size() - 1, entry.m_status, entry.m_strReason);
}

void CRenamePlan::SetStatus(std::size_t index, RenameStatus status, const CString& reason)
{
    Data& data = Own();
    data.m_statuses[index] = static_cast<std::uint8_t>(status);
    if (reason.IsEmpty())
    {
        if (!data.m_reasons.empty())
            data.m_reasons[index] = 0;
        return;
    }
    constexpr std::size_t kIndexedTexts = 4096;
    std::uint32_t text = 0;
    if (const auto found = data.m_textIndex.find(reason); found != data.m_textIndex.end())
        text = found->second;
    else
    {
        data.m_texts.AddTail(reason);
        text = static_cast<std::uint32_t>(data.m_texts.GetCount());
        if (data.m_textIndex.size() < kIndexedTexts)
            data.m_textIndex.emplace(reason, text);
    }
    if (data.m_reasons.empty())
        data.m_reasons.resize(data.m_statuses.size(), 0);
    data.m_reasons[index] = text;
}
