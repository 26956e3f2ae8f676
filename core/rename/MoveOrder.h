#pragma once

#include "text/CString.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// One move of a batch, as the plan has judged it. Paths are the exact bytes the system
// gets; the new path is where the file or folder is to be once the whole batch has run.
// They are compared as written: "." and ".." parts, doubled slashes and links are not
// resolved, so they should be absolute and plain, as the file set holds them.
struct MoveRequest
{
    std::string m_strOldPath;
    std::string m_strNewPath;
    // The file system under the move ignores letter case, so that spellings that differ
    // only in case name one entry. Both paths lie on that one file system.
    bool m_bIgnoreCase = false;
    // False for an entry the plan refused: it stays where it is, and whatever needs its
    // place or its move cannot be ordered either.
    bool m_bMoves = true;
};

enum MoveOrderStatus
{
    OrderOK = 0,
    OrderNotMoved,     // the request said it does not move
    OrderSameFile,     // an earlier entry moves the same old path
    OrderSameNewName,  // a later entry gets the same new path
    OrderIntoItself,   // a folder would go into itself or below itself
    OrderFolderLeaves, // it would go into a folder that this batch moves away
    OrderBlocked,      // it waits for an entry that cannot be moved
    OrderTangled,      // its move and a folder's move would each have to go first
};

enum OrderStepKind
{
    // The entry from its old path to its step target.
    StepMove,
    // The entry from its old path to a private name in that same folder, to break a cycle.
    // The run picks a name that does not exist (never replacing), and records it in the
    // journal before the move.
    StepToPrivate,
    // The entry from the private name of its earlier StepToPrivate to its step target.
    StepFromPrivate,
    // The entry and m_nOther, two of a cycle of two in one folder, trade places in one
    // renameat2(RENAME_EXCHANGE). Where the file system refuses that flag the run makes
    // the same moves as ExchangeFallback gives.
    StepExchange,
};

struct OrderStep
{
    OrderStepKind m_kind;
    std::uint32_t m_nEntry;
    std::uint32_t m_nOther; // the exchange partner; m_nEntry for the other kinds
    // The chain or cycle the step belongs to, numbered from 0 in the order of the steps.
    // A run that fails inside one reverses that group's steps made so far, last first:
    // each reverse move finds its target free again.
    std::uint32_t m_nGroup;
};

struct MoveOrderEntry
{
    MoveOrderStatus m_status = OrderOK;
    CString m_strReason; // why it cannot be ordered, for the user; empty when OrderOK
    // The path it is moved to, as that path stands at its step: the new path, except
    // where a folder of the batch above the new path moves later; then the same place
    // below that folder's old path, and the folder's move takes it to the new path.
    // Equal to the old path when the entry only travels with its folder (no step of its
    // own). The plan asks the disk about this path's folder, not the new path's.
    std::string m_strStepTarget;

    // How it moves, once every entry is ordered; MoveNote puts it in words.
    int m_nAfter = -1;        // the entry whose old name it takes, which goes first
    int m_nCycle = 0;         // the length of the cycle of names it is part of, or 0
    bool m_bPrivate = false;  // it goes through a private name to break that cycle
    bool m_bExchange = false; // it trades places with m_nAfter in one step
    int m_nFolder = -1;       // the folder of the batch it is in or goes into, which follows
    int m_nInside = 0;        // how many entries inside it go first, for a folder

    // Takes how it moves from the order's note on it.
    void TakeNote(const struct MoveOrderNote& note);
};

struct MoveOrder
{
    std::vector<MoveOrderEntry> m_entries; // one for each request, in the same order
    // Empty unless every entry is OrderOK. The run makes exactly these steps in this
    // order. Each step's source path is the entry's old path (StepMove, StepToPrivate,
    // StepExchange) or its private name (StepFromPrivate), its target the entry's step
    // target (for StepExchange, the partner's old path, which is the entry's step target).
    // The paths are exact at the time of the step: entries inside a folder of the batch
    // (by old path or by new path) move before that folder, deepest first, so nothing
    // above an entry has moved yet when it moves.
    std::vector<OrderStep> m_steps;
    bool m_bAllOrdered = false; // non-empty and every entry OrderOK
};

struct MoveOrderOptions
{
    // A cycle of two in one folder as one StepExchange rather than three moves.
    bool m_bExchange = true;
};

constexpr std::uint32_t kNoEntry = UINT32_MAX;

// How one entry of a complete order waits for others, in few bytes: the fields of
// MoveOrderEntry that MoveNote puts in words.
struct MoveOrderNote
{
    std::int32_t m_nAfter = -1;
    std::int32_t m_nCycle = 0;
    std::int32_t m_nFolder = -1;
    std::int32_t m_nInside = 0;
    bool m_bPrivate = false;
    bool m_bExchange = false;
};

// What must go before what in a batch, by entry, for a caller that has compared the paths
// already (as OrderMoves does first): the order itself needs no path.
struct MoveGraph
{
    // OrderOK for an entry that may move, else why it may not.
    std::vector<MoveOrderStatus> m_status;
    // The other entry whose old name the entry's step takes, or kNoEntry; only for an entry
    // that may move.
    std::vector<std::uint32_t> m_namePred;
    // The deepest folder of the batch that holds the entry by its old path, and that it ends
    // inside by its new one, or kNoEntry; both empty where no entry lies below another.
    std::vector<std::uint32_t> m_oldParent;
    std::vector<std::uint32_t> m_newParent;
    // The entries that only travel with their folder, making no step of their own; empty
    // where there are none.
    std::vector<char> m_travels;
    // Whether two entries that take each other's names may trade them in one StepExchange.
    std::function<bool(std::uint32_t first, std::uint32_t other)> m_canExchange;
};

// OrderMoves' answer for a MoveGraph, by entry.
struct GraphOrder
{
    // The graph's, with OrderBlocked and OrderTangled where they follow.
    std::vector<MoveOrderStatus> m_status;
    // For each OrderBlocked entry, the entry it waits for that cannot be moved; empty when
    // none is blocked.
    std::vector<std::uint32_t> m_blockedBy;
    std::vector<MoveOrderNote> m_notes; // one for each entry once every one is ordered
    std::vector<OrderStep> m_steps;     // as MoveOrder's
    bool m_bAllOrdered = false;
};

GraphOrder OrderGraph(MoveGraph graph, const MoveOrderOptions& options = {});
// Why an entry of a GraphOrder cannot be ordered, for the statuses the order gives and those
// with a fixed text (OrderSameFile, OrderSameNewName, OrderIntoItself); oldPathOf gives the
// old path of an entry, for the one a blocked entry waits for.
CString GraphOrderReason(const GraphOrder& order, std::size_t entry,
                         const std::function<std::string(std::size_t)>& oldPathOf);

// Orders the moves of a batch so that none has to replace anything: a chain runs from its
// free end, a cycle goes through one private name, entries inside a moved folder go before
// it. Time and memory grow linearly with the batch (hashed look-ups of whole paths and of
// the folders above them); nothing recurses, so a chain of any length is fine.
MoveOrder OrderMoves(const std::vector<MoveRequest>& moves, const MoveOrderOptions& options = {});

// The three moves that stand for an exchange where the file system cannot exchange: the
// entry to a private name, the partner to the entry's old path, the entry to the
// partner's old path.
// The text for the confirmation window's tooltip of an entry of a complete order: why it
// waits or goes through a private name; empty for a plain move. Made on request, since a
// window shows one at a time.
CString MoveNote(const std::vector<MoveRequest>& moves, const MoveOrder& order, std::size_t entry);
// The same for a holder of the order that keeps the paths its own way: oldPathOf gives the
// old path of an entry of the batch.
CString MoveNote(const MoveOrderEntry& entry, std::size_t index,
                 const std::function<std::string(std::size_t)>& oldPathOf);

std::vector<OrderStep> ExchangeFallback(const OrderStep& exchange);
