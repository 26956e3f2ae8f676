/*
 * Turns the command line into a BatchOptions that the command can carry out without checking it
 * again. The options are declared first, then parsed, then tested for combinations that do not go
 * together; the first problem found ends the work with a usage error and its text. Options that
 * need no further work are bound straight to the result, while paths and the scope pass through
 * local variables first. An option's count tells whether it was given, apart from what value it
 * holds.
 */
#include "batch/BatchOptions.h"

#include "files/AbsolutePath.h"
#include "rename/ClashCounter.h"

#include <CLI/CLI.hpp>
#include <map>

namespace
{

const char* const kDescription =
    "Renames many files at once by a saved rule set, the same way as the Kelvane! window, "
    "and shows the plan first: nothing moves without --apply.";

} // namespace

BatchOptions ParseBatchOptions(int argc, const char* const* argv, const std::string& workingFolder)
{
    BatchOptions options;
    CLI::App app(kDescription, "kelvane-batch");
    app.set_help_flag("-h,--help", "Shows this help and ends.");
    app.get_formatter()->column_width(24);
    bool version = false;
    app.add_flag("-v,--version", version, "Shows the version and ends.");
    // Held in a local, as the path still has to be made absolute; it is copied to the result only
    // after the checks below.
    std::string ruleSet;
    app.add_option("-r,--rules", ruleSet, "The saved rule set to rename by.")->type_name("FILE");
    std::string names;
    app.add_option("--names", names,
                   "New names from a list: one a line in the order of the files, or old path "
                   "and new name (or new path) by tab or as CSV. They stand in place of the "
                   "rules' names.")
        ->type_name("FILE");
    // The same three words stand in the check on --scope. A new scope has to be added to both: the
    // check keeps out words that the map lacks, and the map turns an accepted word into its value.
    const std::map<std::string, RenameScope> scopes{
        {"name", ScopeName}, {"name-ext", ScopeNameExt}, {"path", ScopeFullPath}};
    std::string scope = "name";
    app.add_option("-s,--scope", scope,
                   "What the rules see: the name without its extension (the default), the "
                   "name with it, or the full path.")
        ->check(CLI::IsMember({"name", "name-ext", "path"}).description(""))
        ->type_name("name|name-ext|path");
    CLI::Option* counter =
        app.add_option("--counter", options.m_strCounter,
                       "Numbers new names that clash, before the extension: the first file "
                       "keeps the name, each later one gets the lowest number that is free. "
                       "The number goes where %d is (%02d: two digits), as in \" (%d)\" or "
                       "\"_%02d\".")
            ->type_name("PATTERN");
    CLI::Option* makeFolders =
        app.add_flag("--make-folders", options.m_bMakeFolders,
                     "Makes the folders that new names go into where they are missing, "
                     "rather than mark such names Bad name; undo removes them once empty.");
    app.add_flag("-a,--apply", options.m_bApply,
                 "Renames the files when every planned rename is OK.");
    app.add_flag("-j,--json", options.m_bJson, "Writes the plan and the result as JSON.");
    app.add_flag("-0,--null", options.m_bNul,
                 "Paths on standard input end with a NUL byte (find -print0), not a line "
                 "break.");
    app.add_flag("--no-history", options.m_bNoHistory,
                 "Renames even where the rename history cannot be written (the renames "
                 "then cannot be undone).");
    // The batch may be left out: --undo alone counts as given and leaves the id empty, which
    // stands for the last rename. If a word follows, it is taken as the batch and not as a path.
    CLI::Option* undo = app.add_option("-u,--undo", options.m_strUndoBatch,
                                       "Undoes the last rename not undone yet, or the batch named.")
                            ->expected(0, 1)
                            ->type_name("[BATCH]");
    bool historyWanted = false;
    CLI::Option* history =
        app.add_flag("--history", historyWanted, "Lists the renames in the history, newest first.");
    std::vector<std::string> paths;
    app.add_option("PATH", paths,
                   "A file to rename, or a folder whose files to rename; without any, the "
                   "paths are read from standard input. Put -- before paths that start "
                   "with -.")
        ->type_name("");

    try
    {
        app.parse(argc, argv);
    }
    catch (const CLI::CallForHelp&)
    {
        options.m_action = BatchOptions::ActionHelp;
        options.m_strOutput = app.help();
        return options;
    }
    catch (const CLI::ParseError& error)
    {
        options.m_action = BatchOptions::ActionUsageError;
        options.m_strOutput = std::string("kelvane-batch: ") + error.what() +
                              "\nTry 'kelvane-batch --help' for more.\n";
        return options;
    }
    // Tested before the combinations, so --version wins over options that would otherwise be
    // refused together.
    if (version)
    {
        options.m_action = BatchOptions::ActionVersion;
        options.m_strOutput = "Kelvane! " KELVANE_VERSION "\n";
        return options;
    }
    // Changes the shared options and returns a copy of them, so a caller can report a problem and
    // leave in one statement.
    const auto usage = [&options](const std::string& text)
    {
        options.m_action = BatchOptions::ActionUsageError;
        options.m_strOutput = "kelvane-batch: " + text + "\nTry 'kelvane-batch --help' for more.\n";
        return options;
    };
    if (undo->count() && history->count())
        return usage("--undo and --history go alone");
    // Exactly one of the two is given here, as both together were refused above. That is why the
    // messages can pick the name by testing --undo alone.
    if (undo->count() || history->count())
    {
        // These options all say what to rename or how, which has no meaning for a recorded batch.
        // --json is not refused, since both actions can write JSON.
        if (!paths.empty() || !ruleSet.empty() || !names.empty() || options.m_bNul ||
            counter->count())
            return usage(std::string(undo->count() ? "--undo" : "--history") +
                         " takes no paths, rule set, names, -0 or --counter");
        // Undo removes the folders the rename made on its own.
        if (makeFolders->count())
            return usage(std::string(undo->count() ? "--undo" : "--history") +
                         " takes no --make-folders");
        options.m_action = undo->count() ? BatchOptions::ActionUndo : BatchOptions::ActionHistory;
        return options;
    }
    if (counter->count())
    {
        // An empty answer means that the pattern is accepted. It is checked by count, so even an
        // empty pattern reaches the check instead of passing as no pattern.
        if (const CString refused =
                CClashCounter::CheckPattern(CString::FromUtf8(options.m_strCounter));
            !refused.IsEmpty())
            return usage("--counter " + options.m_strCounter + ": " + refused.ToUtf8());
    }
    // Cannot throw: the word is either the default or one that the check on --scope let through.
    options.m_scope = scopes.at(scope);
    // Made absolute only when given, as an empty string is how the command knows that there is
    // none.
    if (!ruleSet.empty())
        options.m_strRuleSet = AbsolutePath(ruleSet, workingFolder);
    if (!names.empty())
        options.m_strNames = AbsolutePath(names, workingFolder);
    // The order of the command line is kept, which matters for a list of names that goes by the
    // place of each file. Without paths the list stays empty, and the command then turns to
    // standard input.
    for (const std::string& path : paths)
        options.m_paths.push_back(AbsolutePath(path, workingFolder));
    return options;
}
