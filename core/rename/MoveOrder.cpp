#include "rename/MoveOrder.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <deque>
#include <functional>
#include <string_view>
#include <utility>

namespace
{

constexpr std::uint32_t kNone = kNoEntry;
constexpr const char* kTangled =
    "Its move and the move of a folder it is in or goes into wait for each other";

// Entries by an exact path: open addressing over small slots that keep part of each hash,
// so that a look-up rarely touches a path it does not find.
class CPathIndex
{
public:
    explicit CPathIndex(std::size_t count)
        : m_slots(std::bit_ceil(std::max<std::size_t>(16, 2 * count)), {0, kNone})
    {
        m_keys.reserve(count);
    }

    bool IsEmpty() const { return m_keys.empty(); }

    // The entry already there under the key, after putting `entry` there in its place
    // where `replace`; kNone when the key is new.
    std::uint32_t Put(std::string_view key, std::uint32_t entry, bool replace)
    {
        const std::size_t hash = std::hash<std::string_view>{}(key);
        Slot& slot = m_slots[SlotOf(key, hash)];
        const std::uint32_t before = slot.m_nEntry;
        if (before == kNone || replace)
        {
            if (entry >= m_keys.size())
                m_keys.resize(entry + 1);
            m_keys[entry] = key;
            slot = {Tag(hash), entry};
        }
        return before;
    }

    std::uint32_t Find(std::string_view key) const
    {
        return m_slots[SlotOf(key, std::hash<std::string_view>{}(key))].m_nEntry;
    }

private:
    struct Slot
    {
        std::uint32_t m_nTag; // the upper half of the key's hash
        std::uint32_t m_nEntry;
    };

    static std::uint32_t Tag(std::size_t hash)
    {
        return static_cast<std::uint32_t>(static_cast<std::uint64_t>(hash) >> 32);
    }

    // The slot that holds the key, or the free one where it would go.
    std::size_t SlotOf(std::string_view key, std::size_t hash) const
    {
        const std::size_t mask = m_slots.size() - 1;
        const std::uint32_t tag = Tag(hash);
        for (std::size_t at = hash & mask;; at = (at + 1) & mask)
        {
            const Slot& slot = m_slots[at];
            if (slot.m_nEntry == kNone || (slot.m_nTag == tag && m_keys[slot.m_nEntry] == key))
                return at;
        }
    }

    std::vector<Slot> m_slots;
    std::vector<std::string_view> m_keys; // by entry
};
using PathIndex = CPathIndex;

std::string Folded(const std::string& path)
{
    CString text = CString::FromUtf8(path);
    text.MakeLower();
    return text.ToUtf8();
}

std::uint32_t Find(const PathIndex& index, std::string_view key)
{
    return index.Find(key);
}

struct Above
{
    std::uint32_t m_nEntry = kNone;
    std::size_t m_nSlash = 0; // where in the key that folder ends
};

// The entry whose path in `index` is the deepest folder strictly above `key`.
Above DeepestAbove(const PathIndex& index, std::string_view key)
{
    if (index.IsEmpty())
        return {};
    for (std::size_t slash = key.rfind('/'); slash != std::string_view::npos && slash > 0;
         slash = key.rfind('/', slash - 1))
    {
        const std::uint32_t at = Find(index, key.substr(0, slash));
        if (at != kNone)
            return {at, slash};
    }
    return {};
}

// DeepestAbove depends only on the folder part of the key, and a batch mostly lies in one
// folder: the last answer is kept.
class CAboveCache
{
public:
    explicit CAboveCache(const PathIndex& index) : m_index(index) {}

    Above Get(std::string_view key)
    {
        const std::size_t slash = key.rfind('/');
        const std::string_view folder =
            slash == std::string_view::npos ? std::string_view() : key.substr(0, slash + 1);
        if (!m_bValid || folder != m_folder)
        {
            m_bValid = true;
            m_folder = folder;
            m_above = DeepestAbove(m_index, key);
        }
        return m_above;
    }

private:
    const PathIndex& m_index;
    bool m_bValid = false;
    std::string_view m_folder; // with its closing '/'
    Above m_above;
};

// The same slash of a path as its key has at `slash`: folding letter case keeps every
// '/' but may change the length of what lies between.
std::size_t SameSlash(std::string_view path, std::string_view key, std::size_t slash)
{
    if (path.data() == key.data())
        return slash;
    auto before = std::count(key.begin(), key.begin() + static_cast<std::ptrdiff_t>(slash), '/');
    std::size_t at = path.find('/');
    for (; before > 0; --before)
        at = path.find('/', at + 1);
    return at;
}

bool IsBelow(std::string_view path, std::string_view folder)
{
    return path.size() > folder.size() && path.starts_with(folder) && path[folder.size()] == '/';
}

CString NameOf(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    return CString::FromUtf8(slash == std::string::npos ? path : path.substr(slash + 1));
}

std::string_view FolderOf(std::string_view path)
{
    const std::size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? std::string_view() : path.substr(0, slash);
}

CString Count(std::size_t count)
{
    return CString(std::to_string(count).c_str());
}

} // namespace

MoveOrder OrderMoves(const std::vector<MoveRequest>& moves, const MoveOrderOptions& options)
{
    const std::size_t count = moves.size();
    MoveOrder order;
    order.m_entries.resize(count);
    std::vector<MoveOrderEntry>& entries = order.m_entries;
    if (count == 0)
        return order;

    // Spellings that one folder takes for one name compare equal through these keys.
    std::vector<std::string> foldedOld(count);
    std::vector<std::string> foldedNew(count);
    const auto oldKey = [&](std::size_t i) -> std::string_view
    { return moves[i].m_bIgnoreCase ? foldedOld[i] : moves[i].m_strOldPath; };
    const auto newKey = [&](std::size_t i) -> std::string_view
    { return moves[i].m_bIgnoreCase ? foldedNew[i] : moves[i].m_strNewPath; };

    PathIndex olds(count);
    PathIndex news(count);
    for (std::size_t i = 0; i < count; ++i)
    {
        if (moves[i].m_bIgnoreCase)
        {
            foldedOld[i] = Folded(moves[i].m_strOldPath);
            foldedNew[i] = Folded(moves[i].m_strNewPath);
        }
        const auto at = static_cast<std::uint32_t>(i);
        if (olds.Put(oldKey(i), at, false) != kNone)
        {
            entries[i].m_status = OrderSameFile;
            entries[i].m_strReason = "The same file is earlier in the list";
        }
        news.Put(newKey(i), at, true); // the last entry with the new path keeps it
    }

    // Where each entry goes at its step, and what must come before it there.
    std::vector<std::uint32_t> oldParent(count, kNone); // the batch's folder that holds it
    std::vector<std::uint32_t> newParent(count, kNone); // ... that it ends inside
    std::vector<std::string> foldedStep(count);
    const auto stepKey = [&](std::size_t i) -> std::string_view
    { return moves[i].m_bIgnoreCase ? foldedStep[i] : entries[i].m_strStepTarget; };
    CAboveCache oldFolders(olds);
    CAboveCache newFolders(news);
    CAboveCache stepFolders(olds);
    for (std::size_t i = 0; i < count; ++i)
    {
        const MoveRequest& move = moves[i];
        MoveOrderEntry& entry = entries[i];
        oldParent[i] = oldFolders.Get(oldKey(i)).m_nEntry;
        const Above above = newFolders.Get(newKey(i));
        const std::uint32_t parent = above.m_nEntry;
        newParent[i] = parent;
        entry.m_strStepTarget =
            parent == kNone
                ? move.m_strNewPath
                : moves[parent].m_strOldPath + move.m_strNewPath.substr(SameSlash(
                                                   move.m_strNewPath, newKey(i), above.m_nSlash));
        if (move.m_bIgnoreCase)
            foldedStep[i] = Folded(entry.m_strStepTarget);
        if (entry.m_status != OrderOK)
            continue;
        if (!move.m_bMoves)
        {
            entry.m_status = OrderNotMoved;
            continue;
        }
        if (news.Find(newKey(i)) != i)
        {
            entry.m_status = OrderSameNewName;
            entry.m_strReason = "A later file in the list gets the same new name";
            continue;
        }
        if (IsBelow(stepKey(i), oldKey(i)))
        {
            // Below itself at its step only: into a folder that comes out of it in this
            // batch, which would have to go first although it is inside.
            const bool intoItself = IsBelow(newKey(i), oldKey(i));
            entry.m_status = intoItself ? OrderIntoItself : OrderTangled;
            entry.m_strReason =
                intoItself ? CString("A folder cannot be moved into itself") : CString(kTangled);
            continue;
        }
        // The step target must travel with the folder it was worked out from, and with
        // nothing else, to end at the new path.
        const std::uint32_t carrier = stepFolders.Get(stepKey(i)).m_nEntry;
        if (carrier != parent)
        {
            entry.m_status = OrderFolderLeaves;
            entry.m_strReason =
                "It would go into the folder " +
                CString::FromUtf8(moves[carrier == kNone ? parent : carrier].m_strOldPath) +
                ", which is renamed in this batch too";
        }
    }

    // u before v: v takes u's old name (at most one each way, since old paths and step
    // targets are unique), or v is a folder of the batch that u is in or goes into.
    MoveGraph graph;
    graph.m_status.resize(count);
    graph.m_namePred.assign(count, kNone);
    for (std::size_t i = 0; i < count; ++i)
    {
        graph.m_status[i] = entries[i].m_status;
        const std::uint32_t freer = Find(olds, stepKey(i));
        if (freer != kNone && freer != i && entries[i].m_status == OrderOK)
            graph.m_namePred[i] = freer;
    }
    const auto nobody = [](std::uint32_t parent) { return parent == kNone; };
    if (!std::all_of(oldParent.begin(), oldParent.end(), nobody) ||
        !std::all_of(newParent.begin(), newParent.end(), nobody))
    {
        graph.m_oldParent = std::move(oldParent);
        graph.m_newParent = std::move(newParent);
    }
    for (std::size_t i = 0; i < count; ++i)
    {
        if (entries[i].m_strStepTarget == moves[i].m_strOldPath)
        {
            graph.m_travels.resize(count, 0);
            graph.m_travels[i] = 1;
        }
    }
    // Only where each takes the other's name as spelt: an exchange keeps both spellings, so
    // it would lose a change of letter case.
    graph.m_canExchange = [&](std::uint32_t first, std::uint32_t other)
    {
        return FolderOf(moves[first].m_strOldPath) == FolderOf(moves[other].m_strOldPath) &&
               entries[first].m_strStepTarget == moves[other].m_strOldPath &&
               entries[other].m_strStepTarget == moves[first].m_strOldPath;
    };
    GraphOrder graphOrder = OrderGraph(std::move(graph), options);

    const auto oldPathOf = [&moves](std::size_t other) { return moves[other].m_strOldPath; };
    for (std::size_t i = 0; i < count; ++i)
    {
        MoveOrderEntry& entry = entries[i];
        if (graphOrder.m_status[i] != entry.m_status)
        {
            entry.m_status = graphOrder.m_status[i];
            entry.m_strReason = GraphOrderReason(graphOrder, i, oldPathOf);
        }
    }
    order.m_bAllOrdered = graphOrder.m_bAllOrdered;
    order.m_steps = std::move(graphOrder.m_steps);
    if (!order.m_bAllOrdered)
        return order;
    for (std::size_t i = 0; i < count; ++i)
        entries[i].TakeNote(graphOrder.m_notes[i]);
    return order;
}

void MoveOrderEntry::TakeNote(const MoveOrderNote& note)
{
    m_nAfter = note.m_nAfter;
    m_nCycle = note.m_nCycle;
    m_bPrivate = note.m_bPrivate;
    m_bExchange = note.m_bExchange;
    m_nFolder = note.m_nFolder;
    m_nInside = note.m_nInside;
}

GraphOrder OrderGraph(MoveGraph graph, const MoveOrderOptions& options)
{
    const std::size_t count = graph.m_status.size();
    GraphOrder order;
    std::vector<MoveOrderStatus>& status = graph.m_status;
    const std::vector<std::uint32_t>& namePred = graph.m_namePred;
    const bool nested = !graph.m_oldParent.empty();
    const std::vector<std::uint32_t>& oldParent = graph.m_oldParent;
    const std::vector<std::uint32_t>& newParent = graph.m_newParent;
    std::vector<std::uint32_t> nameSucc(count, kNone);
    for (std::size_t i = 0; i < count; ++i)
    {
        if (namePred[i] != kNone)
            nameSucc[namePred[i]] = static_cast<std::uint32_t>(i);
    }
    const auto forEachSuccessor = [&](std::size_t i, auto&& visit)
    {
        if (nameSucc[i] != kNone)
            visit(nameSucc[i]);
        if (!nested)
            return;
        if (oldParent[i] != kNone)
            visit(oldParent[i]);
        if (newParent[i] != kNone && newParent[i] != oldParent[i])
            visit(newParent[i]);
    };

    // What waits for an entry that cannot be moved cannot be moved either.
    std::vector<std::uint32_t> pending;
    for (std::size_t i = 0; i < count; ++i)
    {
        if (status[i] != OrderOK)
            pending.push_back(static_cast<std::uint32_t>(i));
    }
    while (!pending.empty())
    {
        const std::uint32_t blocker = pending.back();
        pending.pop_back();
        forEachSuccessor(blocker,
                         [&](std::uint32_t next)
                         {
                             if (status[next] != OrderOK)
                                 return;
                             status[next] = OrderBlocked;
                             if (order.m_blockedBy.empty())
                                 order.m_blockedBy.assign(count, kNone);
                             order.m_blockedBy[next] = blocker;
                             pending.push_back(next);
                         });
    }

    // Each cycle of names becomes one unit; every other entry is a unit of its own.
    // Names alone make chains and cycles only, as each entry has one name before it at most.
    std::vector<std::uint32_t> unitOf(count, kNone);
    std::vector<std::uint32_t> cycleFirst; // for each cycle, the member that goes private
    std::vector<std::uint32_t> cycleLength;
    std::vector<bool> cycleExchanged;
    {
        std::vector<std::uint32_t> seenFrom(count, kNone);
        for (std::size_t start = 0; start < count; ++start)
        {
            if (status[start] != OrderOK || seenFrom[start] != kNone)
                continue;
            std::uint32_t at = static_cast<std::uint32_t>(start);
            while (at != kNone && seenFrom[at] == kNone)
            {
                seenFrom[at] = static_cast<std::uint32_t>(start);
                at = namePred[at];
            }
            if (at == kNone || seenFrom[at] != start)
                continue;
            // A new cycle through `at`; its lowest index goes through the private name.
            const auto cycle = static_cast<std::uint32_t>(cycleFirst.size());
            std::uint32_t first = at;
            std::uint32_t length = 0;
            std::uint32_t member = at;
            do
            {
                unitOf[member] = static_cast<std::uint32_t>(count) + cycle;
                first = std::min(first, member);
                ++length;
                member = namePred[member];
            } while (member != at);
            cycleFirst.push_back(first);
            cycleLength.push_back(length);
            cycleExchanged.push_back(false);
        }
    }
    const std::size_t units = count + cycleFirst.size();
    for (std::size_t i = 0; i < count; ++i)
    {
        if (unitOf[i] == kNone)
            unitOf[i] = static_cast<std::uint32_t>(i);
    }

    std::vector<std::uint32_t> waiting(units, 0); // units that must go first
    std::vector<bool> tangled(units, false);      // a member must go before another
    for (std::size_t i = 0; i < count; ++i)
    {
        if (status[i] != OrderOK)
            continue;
        forEachSuccessor(i,
                         [&](std::uint32_t next)
                         {
                             if (unitOf[next] != unitOf[i])
                                 ++waiting[unitOf[next]];
                         });
        // Within a cycle names alone may lead; a folder there would have to go both first
        // and last.
        if (nested && ((oldParent[i] != kNone && unitOf[oldParent[i]] == unitOf[i]) ||
                       (newParent[i] != kNone && unitOf[newParent[i]] == unitOf[i])))
            tangled[unitOf[i]] = true;
    }

    // Kahn's order over the units, in the order of the batch where nothing decides.
    std::vector<std::uint32_t> groupOf(count, kNone);
    std::uint32_t groups = 0;
    std::deque<std::uint32_t> ready;
    for (std::size_t i = 0; i < count; ++i)
    {
        if (status[i] == OrderOK && unitOf[i] == i && waiting[i] == 0)
            ready.push_back(static_cast<std::uint32_t>(i));
    }
    for (std::size_t cycle = 0; cycle < cycleFirst.size(); ++cycle)
    {
        if (waiting[count + cycle] == 0 && !tangled[count + cycle])
            ready.push_back(static_cast<std::uint32_t>(count + cycle));
    }
    std::vector<OrderStep>& steps = order.m_steps;
    steps.reserve(count + cycleFirst.size());
    std::vector<std::uint32_t> members;
    const auto release = [&](std::uint32_t i)
    {
        forEachSuccessor(i,
                         [&](std::uint32_t next)
                         {
                             const std::uint32_t unit = unitOf[next];
                             if (unit != unitOf[i] && --waiting[unit] == 0 && !tangled[unit])
                                 ready.push_back(unit);
                         });
    };
    while (!ready.empty())
    {
        const std::uint32_t unit = ready.front();
        ready.pop_front();
        if (unit < count)
        {
            const std::uint32_t i = unit;
            const std::uint32_t pred = namePred[i];
            groupOf[i] = pred != kNone && groupOf[pred] != kNone ? groupOf[pred] : groups++;
            if (graph.m_travels.empty() || !graph.m_travels[i])
                steps.push_back({StepMove, i, i, groupOf[i]});
            release(i);
            continue;
        }
        const std::size_t cycle = unit - count;
        const std::uint32_t first = cycleFirst[cycle];
        const std::uint32_t group = groups++;
        members.clear();
        // After `first` leaves, the one that takes its old name can go, and so on round.
        for (std::uint32_t member = nameSucc[first]; member != first; member = nameSucc[member])
            members.push_back(member);
        const std::uint32_t other = members.front();
        if (options.m_bExchange && members.size() == 1 && graph.m_canExchange &&
            graph.m_canExchange(first, other))
        {
            steps.push_back({StepExchange, first, other, group});
            cycleExchanged[cycle] = true;
        }
        else
        {
            steps.push_back({StepToPrivate, first, first, group});
            for (const std::uint32_t member : members)
                steps.push_back({StepMove, member, member, group});
            steps.push_back({StepFromPrivate, first, first, group});
        }
        groupOf[first] = group;
        for (const std::uint32_t member : members)
            groupOf[member] = group;
        release(first);
        for (const std::uint32_t member : members)
            release(member);
    }

    // What Kahn's order left waits, through some folder, for itself.
    bool allOrdered = true;
    for (std::size_t i = 0; i < count; ++i)
    {
        if (status[i] == OrderOK && groupOf[i] == kNone)
            status[i] = OrderTangled;
        allOrdered = allOrdered && status[i] == OrderOK;
    }
    order.m_bAllOrdered = allOrdered && count > 0;
    order.m_status = std::move(status);
    if (!order.m_bAllOrdered)
    {
        steps.clear();
        return order;
    }

    order.m_notes.resize(count);
    for (std::size_t i = 0; i < count; ++i)
    {
        MoveOrderNote& note = order.m_notes[i];
        note.m_nAfter = namePred[i] == kNone ? -1 : static_cast<int>(namePred[i]);
        if (unitOf[i] >= count)
        {
            const std::size_t cycle = unitOf[i] - count;
            note.m_nCycle = static_cast<int>(cycleLength[cycle]);
            note.m_bExchange = cycleExchanged[cycle];
            note.m_bPrivate = cycleFirst[cycle] == i && !cycleExchanged[cycle];
        }
        if (!nested)
            continue;
        const std::uint32_t folder = newParent[i] != kNone ? newParent[i] : oldParent[i];
        note.m_nFolder = folder == kNone ? -1 : static_cast<int>(folder);
        if (oldParent[i] != kNone)
            ++order.m_notes[oldParent[i]].m_nInside;
        if (newParent[i] != kNone && newParent[i] != oldParent[i])
            ++order.m_notes[newParent[i]].m_nInside;
    }
    return order;
}

CString GraphOrderReason(const GraphOrder& order, std::size_t entry,
                         const std::function<std::string(std::size_t)>& oldPathOf)
{
    switch (order.m_status[entry])
    {
    case OrderSameFile:
        return "The same file is earlier in the list";
    case OrderSameNewName:
        return "A later file in the list gets the same new name";
    case OrderIntoItself:
        return "A folder cannot be moved into itself";
    case OrderTangled:
        return kTangled;
    case OrderBlocked:
        return "Waits for " + CString::FromUtf8(oldPathOf(order.m_blockedBy[entry])) +
               ", which cannot be moved";
    case OrderOK:
    case OrderNotMoved:
    case OrderFolderLeaves:
        break;
    }
    return {};
}

CString MoveNote(const std::vector<MoveRequest>& moves, const MoveOrder& order, std::size_t index)
{
    return MoveNote(order.m_entries[index], index,
                    [&moves](std::size_t other) { return moves[other].m_strOldPath; });
}

CString MoveNote(const MoveOrderEntry& entry, std::size_t index,
                 const std::function<std::string(std::size_t)>& oldPathOf)
{
    const auto nameOf = [&](int other)
    { return NameOf(oldPathOf(static_cast<std::size_t>(other))); };
    if (entry.m_status != OrderOK)
        return {};
    const CString cycle =
        entry.m_nCycle > 0
            ? "Part of a cycle of " + Count(static_cast<std::size_t>(entry.m_nCycle)) + ": "
            : CString();
    if (entry.m_bPrivate)
        return cycle + "goes through a temporary name";
    if (entry.m_bExchange)
        return cycle + "trades names with " + nameOf(entry.m_nAfter) + " in one step";
    if (entry.m_nAfter >= 0)
        return cycle + (cycle.IsEmpty() ? "Goes after " : "goes after ") + nameOf(entry.m_nAfter) +
               ", whose old name it takes";
    if (entry.m_nFolder >= 0)
    {
        const std::string folder = oldPathOf(static_cast<std::size_t>(entry.m_nFolder));
        const std::string oldPath = oldPathOf(index);
        if (entry.m_strStepTarget == oldPath)
            return "Moves with its folder " + nameOf(entry.m_nFolder);
        if (IsBelow(oldPath, folder))
            return "Goes before its folder " + nameOf(entry.m_nFolder) + " is renamed";
        return "Goes into the folder " + nameOf(entry.m_nFolder) + " before that is renamed";
    }
    if (entry.m_nInside == 1)
        return "Goes after the entry inside it";
    if (entry.m_nInside > 1)
        return "Goes after the " + Count(static_cast<std::size_t>(entry.m_nInside)) +
               " entries inside it";
    return {};
}

std::vector<OrderStep> ExchangeFallback(const OrderStep& exchange)
{
    return {{StepToPrivate, exchange.m_nEntry, exchange.m_nEntry, exchange.m_nGroup},
            {StepMove, exchange.m_nOther, exchange.m_nOther, exchange.m_nGroup},
            {StepFromPrivate, exchange.m_nEntry, exchange.m_nEntry, exchange.m_nGroup}};
}
