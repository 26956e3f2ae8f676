#pragma once

#include "rename/MoveOrder.h"
#include "rename/PlanDisk.h"
#include "rules/RenameScope.h"
#include "text/StringList.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <stop_token>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

class CRuleList;

enum RenameStatus
{
    StatusOK = 0,
    StatusBadName = 1,
    StatusConflict = 2,
    StatusExisting = 3,
};

// One entry of a plan as its readers see it: a plan keeps its entries packed and makes
// one of these when asked.
struct RenamePlanEntry
{
    RenameStatus m_status;
    CString m_strOldPath;
    CString m_strNewPath;
    // Why the entry is not OK, for the user; for an OK entry, what the user should know of
    // it, or (usually) empty. Shown as the entry's tooltip.
    CString m_strReason;
};

// How one entry of an ordered plan waits for others, in few bytes: what MoveNote needs.
using PlanMoveNote = MoveOrderNote;

// The order of a plan whose moves depend on each other (chains, cycles, folders with what
// they hold), as OrderMoves made it: the run makes exactly these steps.
struct PlanOrder
{
    std::vector<OrderStep> m_steps;
    std::vector<PlanMoveNote> m_notes; // one for each entry
    // The step target as bytes, for the entries whose step target is not their new path
    // (inside a folder of the batch that moves later, or the old path for an entry that
    // only travels with its folder).
    std::unordered_map<std::uint32_t, std::string> m_stepTargets;
};

// A folder that a run made, known again by its identity taken right after it was made.
struct MadeFolder
{
    std::string m_strPath;
    std::uint64_t m_nDevice = 0;
    std::uint64_t m_nInode = 0;
};

// The folders around a plan's moves: those its run makes before the first file goes into
// each (outermost first), and, for an undo, those the undone batch made, to be removed once
// they are empty again (as they were made, outermost first).
struct PlanFolders
{
    std::vector<std::string> m_make;
    std::vector<MadeFolder> m_remove;
};

// The entries of a plan in little memory, so that a million of them sit beside the file
// set: the paths packed (the old ones share the file set's bytes when the plan was made
// from it), a byte for the status, and each distinct reason kept once. Read like a vector
// whose elements are made on demand; copies share everything until one of them changes.
class CRenamePlan
{
public:
    class const_iterator
    {
    public:
        using iterator_category = std::random_access_iterator_tag;
        using value_type = RenamePlanEntry;
        using difference_type = std::ptrdiff_t;
        using pointer = void;
        using reference = RenamePlanEntry;

        const_iterator() = default;
        const_iterator(const CRenamePlan* plan, std::size_t index) : m_pPlan(plan), m_nIndex(index)
        {
        }

        RenamePlanEntry operator*() const { return (*m_pPlan)[m_nIndex]; }
        RenamePlanEntry operator[](difference_type n) const
        {
            return (*m_pPlan)[m_nIndex + static_cast<std::size_t>(n)];
        }
        const_iterator& operator++()
        {
            ++m_nIndex;
            return *this;
        }
        const_iterator operator++(int)
        {
            const_iterator old = *this;
            ++m_nIndex;
            return old;
        }
        const_iterator& operator--()
        {
            --m_nIndex;
            return *this;
        }
        const_iterator operator--(int)
        {
            const_iterator old = *this;
            --m_nIndex;
            return old;
        }
        const_iterator& operator+=(difference_type n)
        {
            m_nIndex += static_cast<std::size_t>(n);
            return *this;
        }
        const_iterator& operator-=(difference_type n)
        {
            m_nIndex -= static_cast<std::size_t>(n);
            return *this;
        }
        friend const_iterator operator+(const_iterator it, difference_type n) { return it += n; }
        friend const_iterator operator+(difference_type n, const_iterator it) { return it += n; }
        friend const_iterator operator-(const_iterator it, difference_type n) { return it -= n; }
        friend difference_type operator-(const const_iterator& a, const const_iterator& b)
        {
            return static_cast<difference_type>(a.m_nIndex) -
                   static_cast<difference_type>(b.m_nIndex);
        }
        friend bool operator==(const const_iterator& a, const const_iterator& b)
        {
            return a.m_nIndex == b.m_nIndex;
        }
        friend auto operator<=>(const const_iterator& a, const const_iterator& b)
        {
            return a.m_nIndex <=> b.m_nIndex;
        }

    private:
        const CRenamePlan* m_pPlan = nullptr;
        std::size_t m_nIndex = 0;
    };

    CRenamePlan() = default;
    CRenamePlan(std::initializer_list<RenamePlanEntry> entries);
    // Entries with these paths, all OK until told otherwise; both lists are as long.
    CRenamePlan(CStringList oldPaths, CStringList newPaths);

    std::size_t size() const { return m_pData ? m_pData->m_statuses.size() : 0; }
    bool empty() const { return size() == 0; }
    RenamePlanEntry operator[](std::size_t index) const;
    RenamePlanEntry front() const { return (*this)[0]; }
    RenamePlanEntry back() const { return (*this)[size() - 1]; }
    RenameStatus GetStatus(std::size_t index) const
    {
        return static_cast<RenameStatus>(m_pData->m_statuses[index]);
    }
    CString GetOldPath(std::size_t index) const;
    CString GetNewPath(std::size_t index) const;
    CString GetReason(std::size_t index) const;
    // In characters, without making the text.
    int GetOldPathLength(std::size_t index) const;
    int GetNewPathLength(std::size_t index) const;

    void push_back(const RenamePlanEntry& entry);
    // Room for this many entries whose paths pack into about this many bytes.
    void reserve(std::size_t entries, std::size_t oldPathBytes, std::size_t newPathBytes);
    void SetStatus(std::size_t index, RenameStatus status, const CString& reason = {});
    void clear() { m_pData.reset(); }

    // The order of the moves where some depend on others; null for a plan whose entries
    // move one by one in their own order.
    const PlanOrder* GetOrder() const { return m_pData ? m_pData->m_pOrder.get() : nullptr; }
    void SetOrder(std::shared_ptr<const PlanOrder> order);
    // The folders the run makes or removes; null when there are none.
    const PlanFolders* GetFolders() const { return m_pData ? m_pData->m_pFolders.get() : nullptr; }
    std::shared_ptr<const PlanFolders> ShareFolders() const
    {
        return m_pData ? m_pData->m_pFolders : nullptr;
    }
    void SetFolders(std::shared_ptr<const PlanFolders> folders);
    // For an entry of an ordered plan: why it waits or goes through a temporary name, as its
    // tooltip says; empty for a plain move. Made on request.
    CString GetNote(std::size_t index) const;
    // Where the entry's step takes it, as bytes: its new path, except as PlanOrder says.
    std::string GetStepTarget(std::size_t index) const;
    // The paths as the bytes the system sees (UTF-8, a raw byte as itself), without making
    // the text where it is plain ASCII.
    std::string GetOldPathBytes(std::size_t index) const;
    // The old path as the file set packs it, without a copy.
    std::string_view GetOldPathPacked(std::size_t index) const
    {
        return m_pData->m_oldPaths.GetPacked(static_cast<int>(index));
    }
    std::string GetNewPathBytes(std::size_t index) const;
    // Whether an entry's new path is another's old path or new path, or a path lies below
    // a folder of the batch: only then is there an order of moves to work out. Exact bytes.
    bool MayDependOnEachOther() const;

    const_iterator begin() const { return {this, 0}; }
    const_iterator end() const { return {this, size()}; }

private:
    struct Data
    {
        CStringList m_oldPaths;
        CStringList m_newPaths;
        std::vector<std::uint8_t> m_statuses;
        // 0 for none, else one more than the index of the text in m_texts; empty while no
        // entry has a reason.
        std::vector<std::uint32_t> m_reasons;
        CStringList m_texts;
        // Where each text is in m_texts, for the first few thousand texts: an ordinary plan
        // has a handful, and one with a reason per entry need not pay for a look-up of them.
        std::unordered_map<CString, std::uint32_t> m_textIndex;
        std::shared_ptr<const PlanOrder> m_pOrder;
        std::shared_ptr<const PlanFolders> m_pFolders;
    };

    Data& Own();

    std::shared_ptr<Data> m_pData;
};

// What the plan does with new names that clash, in the batch or with what is on disk.
enum PlanClashes
{
    ClashesMark = 0,    // "Conflict" or "Existing"
    ClashesCounter = 1, // a number, before the extension
};

// How a plan is worked out; the defaults suit a caller that waits for it.
struct RenamePlanOptions
{
    PlanClashes m_clashes = ClashesMark;
    // How the number is written, for ClashesCounter; one that CClashCounter::CheckPattern
    // refuses numbers nothing, so the clashes stay marked.
    CString m_strCounter = " (%d)";
    // A new path in a folder that does not exist is judged as if the folders were there
    // (the nearest folder above that exists stands for them), and the run makes them.
    bool m_bMakeFolders = false;

    int m_nWorkers = 0; // threads, the calling one among them; 0 for one per core
    // Once a stop is requested the plan is given up: it comes back empty.
    std::stop_token m_stop;
    // How many of the files are judged so far. Called on any worker but never twice at
    // once, after every few thousand files and when the last is judged; the workers wait
    // for it, so it should only take the figures.
    std::function<void(std::size_t done, std::size_t total)> m_progress;
    // What the rules make of a file's scope part, where that is known already (a window
    // shows it), so that they are not applied again: true with the text for file `index`,
    // worked out for that same position in the file set.
    // Called on the workers, several at once.
    std::function<bool(std::size_t index, CString& newPart)> m_knownNewPart;
    // The new path the user gave file `index` by hand, where there is one: true with it. It
    // stands in place of what the rules make, and is asked before m_knownNewPart. Called on
    // the workers, several at once.
    std::function<bool(std::size_t index, CString& newPath)> m_typedNewPath;
};

// Judges every rename before anything moves, so that a run is not stopped part-way by
// what could be known before: "Bad name" for a name that cannot exist where it is to go or
// a file that cannot be moved (gone, no right to, a file system that renames nothing),
// "Conflict" for entries of the batch that stand in each other's way (also names that differ
// only in case, in a folder that ignores case), "Existing" for something else on disk at
// the new path. Asks the real disk. The entries follow the file
// set, whatever the number of workers; each worker applies a copy of the chain, and the
// caller's own chain is applied on the calling thread.
CRenamePlan PlanRenames(const CStringList& files, RenameScope scope, const CRuleList& rules,
                        const RenamePlanOptions& options = {});
// The same against a given disk, which the workers ask at the same time.
CRenamePlan PlanRenames(const CStringList& files, RenameScope scope, const CRuleList& rules,
                        CPlanDisk& disk, const RenamePlanOptions& options = {});
// Non-empty and every entry OK.
bool PlanIsAllOK(const CRenamePlan& plan);
// Orders the OK entries of a plan where some take the old names of others or lie in a folder
// of the batch; those that cannot be ordered get OrderMoves' reason ("Conflict", or "Bad
// name" for a folder into itself), and a plan whose entries all are OK then keeps the
// order. ignoresCase, when not empty, tells for each entry that its folder ignores letter
// case. A plan in which nothing depends on anything is left as it is.
void OrderPlan(CRenamePlan* plan, const std::vector<char>& ignoresCase = {});
