// kelvane-batch as a user or a script meets it: the real program on real folders.
#include "rules/JsonText.h"
#include "rules/RuleList.h"
#include "rules/RuleSet.h"
#include "session/RenameSession.h"
#include "tests/support/MetadataSamples.h"
#include "tests/support/TempFolder.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace
{

// What one run of the program leaves behind: its exit code and the full text of both output
// streams, copied out of the files so that a later run cannot change them.
struct Outcome
{
    // No finished run yields -1: an exit status is 0 to 255, and a death by signal is reported as
    // 128 plus the signal number.
    int m_nCode = -1;
    std::string m_strOut;
    std::string m_strErr;
};

// Copies the stream buffer until the end of the file without asking for its size, so NUL bytes and
// line breaks survive and files under /proc, which report no size, can be read too. A file that
// cannot be opened gives an empty string.
std::string ReadWhole(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// Keeps two temporary folders apart. m_files holds the files to rename and is the program's
// current folder; m_work holds rule sets, name lists, the redirected streams and the history, so
// none of these turn up in a plan or in Names().
class BatchCommandTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_files.AddFolder("p");
        // Only the path is set here; nothing is created at it. One test relies on that to put a
        // plain file in its place.
        m_state = m_work.BytesOf("state");
        // The pattern drops leading zeros: in IMG_0010 the 0* takes "00" and the group keeps "10",
        // giving "Holiday 10". For IMG_0 the 0* has to give its zero back, because the group needs
        // a digit, and the result is "Holiday 0".
        WriteRuleSet("holiday.json", R"json({"format": "kelvane-rules", "version": 1, "rules": [
            {"kind": "replace", "search": "IMG_0*([0-9]+)", "replace": "Holiday \\1",
             "regexp": true, "matchCase": true, "replaceOnce": false}]})json");
    }

    // The stream is a temporary that closes at the end of the statement, so the text is on disk
    // before a following Start reads it.
    void WriteRuleSet(const std::string& name, const std::string& text)
    {
        std::ofstream(m_work.BytesOf(name), std::ios::binary) << text;
    }

    std::string RuleSet(const std::string& name) const { return m_work.BytesOf(name); }
    // Expected output is built from this full path, although the tests pass the folder as plain
    // "p": the program reports full paths.
    std::string Folder() const { return m_files.BytesOf("p"); }
    std::string PathOf(const std::string& name) const { return m_files.BytesOf("p/" + name); }

    // Starts the program in the folder of the files, with the history in a folder of the
    // test's own; `in` is its standard input. `started` runs while it runs.
    // Interrupts the command, as Ctrl+C would, once path shows up: the run is under way.
    static std::function<void(pid_t)> InterruptOnceThere(const std::string& path)
    {
        // The path is captured by value because the returned function runs after the argument of
        // this call may be gone.
        return [path](pid_t child)
        {
            struct stat status;
            // After 60 seconds the signal is sent even if the path never appeared, so a failing
            // run cannot keep this loop going for good.
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
            // The short sleep lets the signal land early in the run. Start has not yet waited for
            // the child at this point, so the process id still belongs to it even if it has
            // already ended.
            while (::lstat(path.c_str(), &status) != 0 && std::chrono::steady_clock::now() < until)
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            ::kill(child, SIGINT);
        };
    }

    // Forks, points the child's three standard streams at files in m_work, and executes the
    // program; the parent runs `started`, waits, and collects the result. Files are used in place
    // of pipes because a run that lists tens of thousands of moves would fill a pipe and block
    // while nobody reads it.
    Outcome Start(const std::vector<std::string>& args, const std::string& in = {},
                  const std::function<void(pid_t)>& started = {},
                  const std::string& program = KELVANE_BATCH) const
    {
        // Every call uses the same three files, so runs must follow one another and cannot
        // overlap.
        const std::string inPath = m_work.BytesOf("in"), outPath = m_work.BytesOf("out"),
                          errPath = m_work.BytesOf("err");
        // Written and closed before the fork, so the child finds its whole input. With an empty
        // `in`, the program meets the end of its input at once.
        std::ofstream(inPath, std::ios::binary) << in;
        const pid_t child = ::fork();
        if (child == 0)
        {
            const int inFd = ::open(inPath.c_str(), O_RDONLY);
            // Truncating matters because the file is reused: without it, a run that prints less
            // than the one before would seem to have printed the rest of the old text as well.
            const int outFd = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            const int errFd = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            ::dup2(inFd, 0);
            ::dup2(outFd, 1);
            ::dup2(errFd, 2);
            // Relative arguments such as "p/IMG_1.jpg" are resolved from here. The codes 120 and
            // 121 mark a failed chdir or exec and lie outside the codes 0 to 4 that the tests
            // expect from the program.
            if (::chdir(m_files.Bytes().c_str()) != 0)
                ::_exit(120);
            ::setenv("XDG_STATE_HOME", m_state.c_str(), 1);
            // The array borrows the characters of `program` and `args`, which stay alive until
            // execv replaces the process. By convention the first entry is the program itself.
            std::vector<const char*> argv{program.c_str()};
            for (const std::string& arg : args)
                argv.push_back(arg.c_str());
            // execv finds the end of the arguments by this null pointer.
            argv.push_back(nullptr);
            ::execv(program.c_str(), const_cast<char* const*>(argv.data()));
            ::_exit(121);
        }
        // Runs in the parent before the wait, while the child may still be working; this is what
        // lets a test interrupt a run half-way.
        if (started)
            started(child);
        int status = 0;
        ::waitpid(child, &status, 0);
        Outcome outcome;
        // Follows the shell's convention: a program killed by SIGINT (2) gives 130, which cannot
        // be mistaken for the program's own code 3 for a run it stopped in good order.
        outcome.m_nCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        // Read after waitpid has returned, when the child can write no more.
        outcome.m_strOut = ReadWhole(outPath);
        outcome.m_strErr = ReadWhole(errPath);
        return outcome;
    }

    std::vector<std::string> Names() const { return m_files.Names("p"); }

    CTempFolder m_work;
    CTempFolder m_files;
    std::string m_state;
};

// Ends every line, the last one too, with a line break, so comparing with it also checks that the
// output is properly terminated.
std::string Lines(const std::vector<std::string>& lines)
{
    std::string text;
    for (const std::string& line : lines)
        text += line + "\n";
    return text;
}

// Takes three files through a dry run, the real run, the history and the undo. Each step starts
// from what the previous one left on disk, so the order of the blocks matters.
TEST_F(BatchCommandTest, ADryRunShowsThePlanAndMovesNothingThenApplyAndUndo)
{
    // Added out of order to show that the program sorts them. Each file's content is its original
    // name, so a later check can tell which file ended up under which name.
    for (const char* name : {"IMG_0002.jpg", "IMG_0010.jpg", "IMG_0001.jpg"})
        m_files.AddFile(std::string("p/") + name, name);
    const std::string p = Folder() + "/";

    // A folder gives the files directly inside it, in natural order.
    Outcome dry = Start({"--rules", RuleSet("holiday.json"), "p"});
    EXPECT_EQ(dry.m_nCode, 0) << dry.m_strErr;
    // Each line holds the state, the old path and the new path, separated by tabs. Natural order
    // compares numbers, hence 1, 2, 10.
    EXPECT_EQ(dry.m_strOut, Lines({"OK\t" + p + "IMG_0001.jpg\t" + p + "Holiday 1.jpg",
                                   "OK\t" + p + "IMG_0002.jpg\t" + p + "Holiday 2.jpg",
                                   "OK\t" + p + "IMG_0010.jpg\t" + p + "Holiday 10.jpg"}));
    // The remark goes to the error stream, leaving standard output with nothing but the table for
    // a script to read.
    EXPECT_NE(dry.m_strErr.find("nothing was renamed"), std::string::npos) << dry.m_strErr;
    EXPECT_EQ(Names(), (std::vector<std::string>{"IMG_0001.jpg", "IMG_0002.jpg", "IMG_0010.jpg"}));

    const Outcome applied = Start({"-r", RuleSet("holiday.json"), "--apply", "p"});
    EXPECT_EQ(applied.m_nCode, 0) << applied.m_strErr;
    EXPECT_EQ(applied.m_strOut, Lines({"Renamed\t" + p + "IMG_0001.jpg\t" + p + "Holiday 1.jpg",
                                       "Renamed\t" + p + "IMG_0002.jpg\t" + p + "Holiday 2.jpg",
                                       "Renamed\t" + p + "IMG_0010.jpg\t" + p + "Holiday 10.jpg"}));
    // Names() is in byte order, unlike the program's list: "." comes before "0", so "Holiday
    // 1.jpg" precedes "Holiday 10.jpg", and "Holiday 2.jpg" comes last.
    EXPECT_EQ(Names(),
              (std::vector<std::string>{"Holiday 1.jpg", "Holiday 10.jpg", "Holiday 2.jpg"}));
    EXPECT_EQ(m_files.Content("p/Holiday 10.jpg"), "IMG_0010.jpg");

    const Outcome history = Start({"--history"});
    EXPECT_EQ(history.m_nCode, 0);
    // The search begins at a tab, so whatever stands in the row before the count is left
    // unchecked. The new names appear in the order of the run.
    EXPECT_NE(
        history.m_strOut.find("\t3\tHoliday 1.jpg, Holiday 2.jpg, Holiday 10.jpg\tComplete\n"),
        std::string::npos)
        << history.m_strOut;

    const Outcome undo = Start({"--undo"});
    EXPECT_EQ(undo.m_nCode, 0) << undo.m_strErr;
    EXPECT_EQ(Names(), (std::vector<std::string>{"IMG_0001.jpg", "IMG_0002.jpg", "IMG_0010.jpg"}));
    // An undone batch stays in the history with a changed state; it is not removed.
    EXPECT_NE(Start({"--history"}).m_strOut.find("\tUndone\n"), std::string::npos);

    // With the single batch already undone nothing is left, and that has a code of its own, 4,
    // apart from the 2 for wrong use.
    const Outcome again = Start({"--undo"});
    EXPECT_EQ(again.m_nCode, 4);
    EXPECT_EQ(again.m_strErr, "kelvane-batch: there is no rename to undo.\n");
}

// --names: the window's list of new names, through the same session; a list that does not
// fit the files renames nothing.
TEST_F(BatchCommandTest, NamesFromAListStandInPlaceOfTheRules)
{
    for (const char* name : {"IMG_0001.jpg", "IMG_0002.jpg", "IMG_0003.jpg"})
        m_files.AddFile(std::string("p/") + name, name);
    const std::string p = Folder() + "/";
    // Writes a list into m_work, outside the renamed folder, and returns its path, so that it can
    // be used directly as an argument.
    const auto list = [this](const std::string& name, const std::string& text)
    {
        std::ofstream(m_work.BytesOf(name), std::ios::binary) << text;
        return m_work.BytesOf(name);
    };

    // One a line in the files' order; the empty line keeps the rules' name.
    const std::string names = list("names.txt", "Anna\r\n\r\nCleo\r\n");
    // Checks Windows line ends too: the "\r" must not end up in the names. The list gives names
    // without extension, so "Anna" becomes "Anna.jpg", while the blank second line leaves IMG_0002
    // to the rule set.
    const Outcome dry = Start({"--rules", RuleSet("holiday.json"), "--names", names, "p"});
    EXPECT_EQ(dry.m_nCode, 0) << dry.m_strErr;
    EXPECT_EQ(dry.m_strOut, Lines({"OK\t" + p + "IMG_0001.jpg\t" + p + "Anna.jpg",
                                   "OK\t" + p + "IMG_0002.jpg\t" + p + "Holiday 2.jpg",
                                   "OK\t" + p + "IMG_0003.jpg\t" + p + "Cleo.jpg"}));

    // A line more or less, a list that is not one, or none at all: refused, nothing moves.
    const struct
    {
        std::string m_strList;
        std::string m_strError;
    } refused[] = {
        {list("short.txt", "Anna\nBert\n"), "has 2 lines for 3 files"},
        {list("three.tsv", "a\tb\tc\n"), "line 1 has 3 columns"},
        {m_work.BytesOf("none.txt"), "cannot be used: it cannot be read"},
    };
    for (const auto& each : refused)
    {
        // --apply is given so that unchanged names prove the refusal, not merely a dry run.
        const Outcome outcome = Start({"--names", each.m_strList, "--apply", "p"});
        EXPECT_EQ(outcome.m_nCode, 2);
        EXPECT_NE(outcome.m_strErr.find(each.m_strError), std::string::npos) << outcome.m_strErr;
        EXPECT_NE(outcome.m_strErr.find("nothing was renamed"), std::string::npos);
        EXPECT_EQ(outcome.m_strOut, "");
    }
    EXPECT_EQ(Names(), (std::vector<std::string>{"IMG_0001.jpg", "IMG_0002.jpg", "IMG_0003.jpg"}));
    // --undo takes its names from the history, so a list beside it counts as wrong use.
    EXPECT_EQ(Start({"--undo", "--names", names}).m_nCode, 2);

    // Old path and new name as a spreadsheet writes CSV; a path not among the files is named,
    // the files not in the list take the rules' names, and all is renamed, then undone.
    const std::string csv =
        list("pairs.csv", "Old path,New path\r\n\"" + p +
                              "IMG_0002.jpg\",\"Bert, the second\"\r\n" + "/gone/x.jpg,X\r\n");
    // The quotes keep the comma inside "Bert, the second" from splitting the field, and the header
    // line is not taken for a file. IMG_0002 gets its name from the list; the other two fall back
    // to the rules and become "Holiday 1" and "Holiday 3".
    const Outcome applied =
        Start({"--names", csv, "--rules", RuleSet("holiday.json"), "--apply", "p"});
    EXPECT_EQ(applied.m_nCode, 0) << applied.m_strErr;
    // A path that is not among the files only draws this warning: the exit code stays 0 and the
    // rest is renamed.
    EXPECT_TRUE(applied.m_strErr.starts_with(
        "kelvane-batch: the list of names \"" + csv +
        "\" names a path that is not among the files; its name was left out:\n/gone/x.jpg\n"))
        << applied.m_strErr;
    EXPECT_EQ(Names(),
              (std::vector<std::string>{"Bert, the second.jpg", "Holiday 1.jpg", "Holiday 3.jpg"}));
    EXPECT_EQ(m_files.Content("p/Bert, the second.jpg"), "IMG_0002.jpg");
    EXPECT_EQ(Start({"--undo"}).m_nCode, 0);
    EXPECT_EQ(Names(), (std::vector<std::string>{"IMG_0001.jpg", "IMG_0002.jpg", "IMG_0003.jpg"}));
}

// Sends the same two awkward names through the JSON form, the text form and a real run, to show
// that no byte is lost or altered on the way.
TEST_F(BatchCommandTest, JsonAndNulSeparatedNamesKeepEveryByte)
{
    // A line break and a byte that is not UTF-8 in names: -0 reads them whole, and JSON
    // gives the odd one as bytes.
    const std::string odd = "IMG_7\xE9.jpg";
    const std::string broken = "IMG_8\nsecond line.jpg";
    m_files.AddFile("p/" + odd, "odd");
    m_files.AddFile("p/" + broken, "broken");
    // The NUL is appended as a character because a string literal holding it would be cut off
    // there when converted to std::string. It ends each path, so the line break in the second name
    // does not split it.
    const std::string in = "p/" + odd + '\0' + "p/" + broken + '\0';

    // No paths are given as arguments, so they are taken from standard input.
    const Outcome dry = Start({"-0", "--json", "-r", RuleSet("holiday.json")}, in);
    // Has to stop the test on failure, since parsing empty output as JSON would throw.
    ASSERT_EQ(dry.m_nCode, 0) << dry.m_strErr;
    const nlohmann::ordered_json json = nlohmann::ordered_json::parse(dry.m_strOut);
    ASSERT_EQ(json["plan"].size(), 2u);
    EXPECT_EQ(json["all_ok"], true);
    EXPECT_EQ(json["applied"], false);
    CString oldPath, newPath;
    // JsonToText reads the plain string as well as the byte form, so the paths can be compared
    // without regard to which of the two was written.
    ASSERT_TRUE(JsonToText(json["plan"][0]["old"], &oldPath));
    ASSERT_TRUE(JsonToText(json["plan"][0]["new"], &newPath));
    EXPECT_TRUE(json["plan"][0]["old"].is_object()) << "not UTF-8: given as bytes";
    EXPECT_EQ(oldPath.ToUtf8(), PathOf(odd));
    EXPECT_EQ(newPath.ToUtf8(), PathOf("Holiday 7\xE9.jpg"));
    // A line break is valid UTF-8 and JSON can escape it, so this name is given as an ordinary
    // string.
    EXPECT_EQ(json["plan"][1]["new"], PathOf("Holiday 8\nsecond line.jpg"));

    // The text form escapes what would break a line, as the history's tables do.
    const Outcome text = Start({"-0", "-r", RuleSet("holiday.json")}, in);
    // The output holds the four visible characters \xE9 in place of the byte, and \x0A in place of
    // the line break, so one file stays on one line.
    EXPECT_NE(text.m_strOut.find("IMG_7\\xE9.jpg\t"), std::string::npos) << text.m_strOut;
    EXPECT_NE(text.m_strOut.find("Holiday 8\\x0Asecond line.jpg\n"), std::string::npos);

    const Outcome applied = Start({"-0", "--json", "--apply", "-r", RuleSet("holiday.json")}, in);
    ASSERT_EQ(applied.m_nCode, 0) << applied.m_strErr;
    const nlohmann::ordered_json result = nlohmann::ordered_json::parse(applied.m_strOut);
    EXPECT_EQ(result["result"]["state"], "done");
    EXPECT_EQ(result["result"]["moved"], 2);
    EXPECT_EQ(result["plan"][1]["renamed"], true);
    EXPECT_EQ(m_files.Content("p/Holiday 7\xE9.jpg"), "odd");
    EXPECT_EQ(m_files.Content("p/Holiday 8\nsecond line.jpg"), "broken");

    // Paths one a line, as they come from ls or a text file.
    const Outcome history = Start({"--history", "--json"});
    const nlohmann::ordered_json rows = nlohmann::ordered_json::parse(history.m_strOut);
    // Two dry runs and one real run came before; only the real one leaves a batch.
    ASSERT_EQ(rows["history"].size(), 1u);
    EXPECT_EQ(rows["history"][0]["state"], "Complete");
    EXPECT_EQ(rows["history"][0]["can_undo"], true);
}

// Runs one command for each row and checks its code and a piece of its message. No row renames
// anything, so the rows do not affect each other, and the plain --undo row finds an empty history.
TEST_F(BatchCommandTest, EveryExitCodeWithItsMessage)
{
    // IMG_1 and IMG_01 both become "Holiday 1.jpg", IMG_3 wants a name that is already there, and
    // IMG_5 is free. Of two files wanting one name the earlier is marked and the later stays OK,
    // so 2 of the 4 are not OK.
    m_files.AddFile("p/IMG_1.jpg");
    m_files.AddFile("p/IMG_01.jpg");
    m_files.AddFile("p/IMG_3.jpg");
    m_files.AddFile("p/Holiday 3.jpg");
    m_files.AddFile("p/IMG_5.jpg");
    // Well-formed JSON, but the number is too large for a double, so reading it fails by its value
    // and not by its syntax.
    WriteRuleSet("damaged.json", R"({"format": "kelvane-rules", "version": 1e999999})");
    const struct
    {
        std::vector<std::string> m_args;
        std::string m_in;
        int m_nCode;
        // A part of the expected error text, not the whole of it.
        std::string m_strSays;
    } cases[] = {
        {{"-r", RuleSet("holiday.json"), "p/IMG_1.jpg"}, {}, 0, "nothing was renamed"},
        // Two files want one name, and one name is taken: nothing moves, whatever --apply says.
        {{"-r", RuleSet("holiday.json"), "--apply", "p/IMG_1.jpg", "p/IMG_01.jpg", "p/IMG_3.jpg",
          "p/IMG_5.jpg"},
         {},
         1,
         "2 of 4 planned renames are not OK"},
        {{"--frobnicate"}, {}, 2, "--frobnicate"},
        {{"-r", RuleSet("damaged.json"), "p"}, {}, 2, "cannot be used"},
        {{"-r", RuleSet("missing.json"), "p"}, {}, 2, "cannot be used"},
        {{"-r", RuleSet("holiday.json"), "p/IMG_1.jpg", "p/nothere.jpg"}, {}, 2, "not found"},
        {{"--scope", "everything", "p"}, {}, 2, "--scope"},
        {{"--undo", "--history"}, {}, 2, "alone"},
        {{"--history", "p"}, {}, 2, "takes no paths"},
        {{"-r", RuleSet("holiday.json")}, {}, 2, "no files to rename"},
        {{"--undo"}, {}, 4, "there is no rename to undo"},
        {{"--undo", "20000101T000000Z-1-1-1"}, {}, 2, "holds no batch"},
    };
    for (const auto& each : cases)
    {
        const Outcome outcome = Start(each.m_args, each.m_in);
        // Joined only for the failure message, to show which row went wrong.
        std::string args;
        for (const std::string& arg : each.m_args)
            args += arg + ' ';
        EXPECT_EQ(outcome.m_nCode, each.m_nCode) << args << "\n" << outcome.m_strErr;
        EXPECT_NE(outcome.m_strErr.find(each.m_strSays), std::string::npos) << args << "\n"
                                                                            << outcome.m_strErr;
    }
    EXPECT_EQ(Names(), (std::vector<std::string>{"Holiday 3.jpg", "IMG_01.jpg", "IMG_1.jpg",
                                                 "IMG_3.jpg", "IMG_5.jpg"}));

    // The reasons of a plan that is not OK are the confirmation window's.
    const Outcome conflict = Start({"-r", RuleSet("holiday.json"), "p/IMG_1.jpg", "p/IMG_01.jpg",
                                    "p/IMG_3.jpg", "p/IMG_5.jpg"});
    // A plan that is not OK still goes to standard output, with the reason as a fourth column.
    EXPECT_NE(conflict.m_strOut.find("Conflict\t" + PathOf("IMG_1.jpg") + "\t" +
                                     PathOf("Holiday 1.jpg") +
                                     "\tA later file in the list gets the same new name\n"),
              std::string::npos)
        << conflict.m_strOut;
    EXPECT_NE(conflict.m_strOut.find("Existing\t" + PathOf("IMG_3.jpg")), std::string::npos);

    // --help and --version need nothing else.
    EXPECT_EQ(Start({"--version"}).m_strOut, "Kelvane! " KELVANE_VERSION "\n");
    const Outcome help = Start({"--help"});
    EXPECT_EQ(help.m_nCode, 0);
    EXPECT_NE(help.m_strOut.find("--apply"), std::string::npos);
}

// When the history cannot be kept, --apply refuses before moving anything, because the rename
// could not be undone later; --no-history accepts that.
TEST_F(BatchCommandTest, WithoutAHistoryItRefusesUnlessTold)
{
    m_files.AddFile("p/IMG_1.jpg");
    // A file where the history's folder should be.
    std::ofstream(m_state) << "in the way";
    // A plain file at the place of the parent folder makes creating the history fail for every
    // user, root included, which taking away permissions would not do.
    const Outcome refused = Start({"-r", RuleSet("holiday.json"), "--apply", "p"});
    EXPECT_EQ(refused.m_nCode, 2);
    EXPECT_NE(refused.m_strErr.find("--no-history"), std::string::npos) << refused.m_strErr;
    EXPECT_EQ(Names(), (std::vector<std::string>{"IMG_1.jpg"}));

    const Outcome told = Start({"-r", RuleSet("holiday.json"), "--apply", "--no-history", "p"});
    EXPECT_EQ(told.m_nCode, 0) << told.m_strErr;
    EXPECT_EQ(Names(), (std::vector<std::string>{"Holiday 1.jpg"}));
}

// Interrupts a long run and checks three accounts of it against each other: the printed list, the
// names on disk, and the undo.
TEST_F(BatchCommandTest, AnInterruptStopsBetweenMovesAndWhatMovedIsListedAndUndone)
{
    // Enough files that the run is still going when the first of them shows up renamed.
    constexpr int kFiles = 40'000;
    for (int i = 0; i < kFiles; ++i)
    {
        // O_EXCL makes the call fail if the name is already there, so the test starts with exactly
        // kFiles separate files.
        const int fd = ::open(PathOf("IMG_" + std::to_string(i) + ".jpg").c_str(),
                              O_WRONLY | O_CREAT | O_EXCL, 0600);
        ASSERT_GE(fd, 0);
        ::close(fd);
    }
    // IMG_0 comes first in natural order, so its new name shows up as soon as the run begins to
    // move files.
    const std::string first = PathOf("Holiday 0.jpg");
    const Outcome stopped =
        Start({"-r", RuleSet("holiday.json"), "--apply", "p"}, {}, InterruptOnceThere(first));
    // Code 3 means the program handled the interrupt and ended by itself; being killed by the
    // signal would show as 130.
    ASSERT_EQ(stopped.m_nCode, 3) << stopped.m_strErr;
    EXPECT_NE(stopped.m_strErr.find("stopped before"), std::string::npos) << stopped.m_strErr;
    // Counting line breaks counts moves, since each move takes one line and these names contain no
    // breaks.
    const std::size_t listed = static_cast<std::size_t>(
        std::count(stopped.m_strOut.begin(), stopped.m_strOut.end(), '\n'));
    std::size_t renamed = 0;
    for (const std::string& name : Names())
        renamed += name.starts_with("Holiday ");
    // Both bounds together prove that the interrupt fell inside the run. With none or all of the
    // files renamed, the checks after this would show nothing about a partial run.
    EXPECT_GT(renamed, 0u);
    EXPECT_LT(renamed, static_cast<std::size_t>(kFiles));
    EXPECT_EQ(listed, renamed) << "every move made is listed, and only those";
    EXPECT_NE(Start({"--history"}).m_strOut.find("Stopped part-way"), std::string::npos);

    const Outcome undo = Start({"--undo"});
    EXPECT_EQ(undo.m_nCode, 0) << undo.m_strErr;
    for (const std::string& name : Names())
        ASSERT_TRUE(name.starts_with("IMG_")) << name;
    // Together with the prefix check this shows that no file was lost: every one is back, not just
    // the unmoved ones.
    EXPECT_EQ(Names().size(), static_cast<std::size_t>(kFiles));
}

// Where moves wait for each other (each "a_" file takes the name its "aa_" file leaves), the
// moves made when the run stops are not the first entries: the report lists those made.
TEST_F(BatchCommandTest, AnInterruptedOrderedRunListsTheMovesThatWereMade)
{
    // Only the first "a" is replaced, so "a_5" becomes "aa_5" and "aa_5" becomes "aaa_5". The
    // second move has to come first, because it frees the name the other one needs.
    WriteRuleSet("longer.json", R"json({"format": "kelvane-rules", "version": 1, "rules": [
        {"kind": "replace", "search": "a", "replace": "aa", "regexp": false,
         "matchCase": true, "replaceOnce": true}]})json");
    constexpr int kPairs = 20'000;
    for (int i = 0; i < kPairs; ++i)
        for (const char* prefix : {"a_", "aa_"})
        {
            const int fd = ::open(PathOf(prefix + std::to_string(i)).c_str(),
                                  O_WRONLY | O_CREAT | O_EXCL, 0600);
            ASSERT_GE(fd, 0);
            ::close(fd);
        }
    // This name can appear only by moving "aa_0", so it shows that moves have begun.
    const std::string first = PathOf("aaa_0");
    const Outcome stopped =
        Start({"-r", RuleSet("longer.json"), "--apply", "p"}, {}, InterruptOnceThere(first));
    ASSERT_EQ(stopped.m_nCode, 3) << stopped.m_strErr;
    std::istringstream lines(stopped.m_strOut);
    std::size_t listed = 0;
    for (std::string line; std::getline(lines, line); ++listed)
    {
        // "Renamed\t" is 8 characters long, so the old path starts at 8 and the search from there
        // finds the tab between the two paths.
        const std::size_t tab = line.find('\t', 8);
        ASSERT_TRUE(line.starts_with("Renamed\t") && tab != std::string::npos) << line;
        struct stat status;
        // Its old path may hold the file that moved into it, but not when that is an "a_".
        EXPECT_EQ(::lstat(line.substr(tab + 1).c_str(), &status), 0) << line;
        // Matches only lines whose old name starts with "a_", as their new name has "/aa_". No
        // file takes over an "a_" name, so the old path must be gone.
        if (line.find("/a_") != std::string::npos)
        {
            EXPECT_NE(::lstat(line.substr(8, tab - 8).c_str(), &status), 0) << line;
        }
    }
    // Each "aaa_" is an "aa_" that moved, each missing "a_" one that moved after it.
    std::ptrdiff_t moved = kPairs;
    // Starts from kPairs and takes off each "a_" still present, which leaves the moved ones, then
    // adds each "aaa_". With 3 pairs where aa_0, aa_1 and a_0 have moved, two "aaa_" and two "a_"
    // are found: 3 + 2 - 2 = 3. An "aa_" name counts 0, because it may be an old file or a moved
    // one.
    for (const std::string& name : Names())
        moved += name.starts_with("aaa_") ? 1 : name.starts_with("a_") ? -1 : 0;
    // Up to 2 * kPairs moves are possible, so these bounds show that the run really stopped
    // part-way.
    EXPECT_GT(moved, 0);
    EXPECT_LT(moved, 2 * kPairs);
    EXPECT_EQ(listed, static_cast<std::size_t>(moved))
        << "every move made is listed, and only those";
    const std::size_t at = stopped.m_strErr.find("stopped before \"");
    ASSERT_NE(at, std::string::npos) << stopped.m_strErr;
    // The searched text is 16 characters long including its opening quote, so the path starts at
    // `at + 16` and runs to the next quote.
    const std::string next =
        stopped.m_strErr.substr(at + 16, stopped.m_strErr.find('"', at + 16) - at - 16);
    struct stat status;
    EXPECT_EQ(::lstat(next.c_str(), &status), 0)
        << "the entry it stopped at has not moved: " << next;
}

// Shows that the program and a session in this process share one history: each undoes what the
// other renamed. The session is opened on the "kelvane" folder inside m_state, which is where the
// program keeps its history when XDG_STATE_HOME points to m_state.
TEST_F(BatchCommandTest, ABatchOfTheSessionTheWindowUsesIsUndoneHereAndTheOtherWayRound)
{
    m_files.AddFile("p/IMG_1.jpg");
    m_files.AddFile("p/IMG_2.jpg");
    // The window renames through the same session and history.
    CRenameSession window(m_state + "/kelvane");
    // Only one of the two files goes through the session; the other is left for the program to
    // rename in the second half.
    window.Files().AddTail(CString::FromUtf8(PathOf("IMG_1.jpg")));
    ASSERT_TRUE(window.Files().GetCount() == 1);
    std::string error;
    ASSERT_TRUE(LoadRuleSet(CString::FromUtf8(RuleSet("holiday.json")), &window.Rules(), &error))
        << error;
    ASSERT_EQ(window.Run(window.Plan(), {}, {}).m_state, SessionRunDone);
    EXPECT_EQ(Names(), (std::vector<std::string>{"Holiday 1.jpg", "IMG_2.jpg"}));

    const Outcome undo = Start({"--undo"});
    EXPECT_EQ(undo.m_nCode, 0) << undo.m_strErr;
    EXPECT_EQ(Names(), (std::vector<std::string>{"IMG_1.jpg", "IMG_2.jpg"}));

    ASSERT_EQ(Start({"-r", RuleSet("holiday.json"), "--apply", "p/IMG_2.jpg"}).m_nCode, 0);
    // The batch was written by another process after this session was opened, so the session has
    // to find it in the shared folder. The first batch is already undone and must not be the one
    // returned.
    const std::optional<JournalBatch> last = window.ReadLastRename();
    ASSERT_TRUE(last);
    CRenamePlan back = window.PlanUndo(*last);
    std::size_t skipped = 0;
    // The plan says which files go back; the id tells the session which batch of the history this
    // undo belongs to.
    EXPECT_EQ(window.RunUndo(&back, last->m_strId, {}, &skipped).m_state, SessionRunDone);
    EXPECT_EQ(Names(), (std::vector<std::string>{"IMG_1.jpg", "IMG_2.jpg"}));
}

} // namespace

// --counter numbers the names that clash, in the batch and with what is there, as the
// window's choice does; a pattern it cannot use is named, and nothing moves.
TEST_F(BatchCommandTest, ACounterNumbersTheNamesThatClash)
{
    for (const char* name : {"IMG_1.jpg", "IMG_01.jpg", "IMG_3.jpg", "Holiday 3.jpg"})
        m_files.AddFile(std::string("p/") + name, name);
    // "Holiday 3.jpg" is left out on purpose: it is not renamed and only stands in the way. IMG_1
    // precedes IMG_01, so IMG_1 keeps the plain name and IMG_01 gets the number.
    const std::vector<std::string> files{"p/IMG_1.jpg", "p/IMG_01.jpg", "p/IMG_3.jpg"};
    // Takes its own copy of the options, then puts the rule set before them and the files after
    // them.
    const auto with = [&](std::vector<std::string> args)
    {
        args.insert(args.begin(), {"-r", RuleSet("holiday.json")});
        args.insert(args.end(), files.begin(), files.end());
        return args;
    };

    const Outcome dry = Start(with({"--counter", " (%d)"}));
    EXPECT_EQ(dry.m_nCode, 0) << dry.m_strErr;
    // Numbering starts at 2, since the unnumbered name counts as the first, and the number goes
    // before the extension. A numbered entry is OK but carries its reason as a fourth column.
    EXPECT_EQ(dry.m_strOut,
              Lines({"OK\t" + PathOf("IMG_1.jpg") + "\t" + PathOf("Holiday 1.jpg"),
                     "OK\t" + PathOf("IMG_01.jpg") + "\t" + PathOf("Holiday 1 (2).jpg") +
                         "\tNumbered: an earlier file in the list gets this name without the "
                         "number",
                     "OK\t" + PathOf("IMG_3.jpg") + "\t" + PathOf("Holiday 3 (2).jpg") +
                         "\tNumbered: another file or folder already has this name without "
                         "the number"}));
    // Here the value itself begins with "-", and the "=" ties it to its option so that it is not
    // read as another one. %02d pads 2 to "02".
    const Outcome json = Start(with({"--json", "--counter=-%02d"}));
    const nlohmann::json plan = nlohmann::json::parse(json.m_strOut);
    EXPECT_EQ(plan["all_ok"], true);
    EXPECT_EQ(plan["plan"][1]["new"], PathOf("Holiday 1-02.jpg"));
    EXPECT_EQ(plan["plan"][2]["reason"],
              "Numbered: another file or folder already has this name without the number");

    // An unknown conversion, a character that would turn the name into a path, and a counter
    // beside --undo, which has no new names to number. Each expected text is only part of the
    // message.
    for (const auto& [args, says] : std::vector<std::pair<std::vector<std::string>, std::string>>{
             {with({"--apply", "--counter", "_%x"}),
              "--counter _%x: After % the counter takes d, 0d or a width: %d, %3d, %03d"},
             {with({"--counter", "/%d"}), "The counter may not hold \"/\""},
             {{"--undo", "--counter", " (%d)"},
              "takes no paths, rule set, names, -0 or --counter"}})
    {
        const Outcome refused = Start(args);
        EXPECT_EQ(refused.m_nCode, 2);
        EXPECT_NE(refused.m_strErr.find(says), std::string::npos) << refused.m_strErr;
    }
    EXPECT_EQ(Names(),
              (std::vector<std::string>{"Holiday 3.jpg", "IMG_01.jpg", "IMG_1.jpg", "IMG_3.jpg"}));

    const Outcome applied = Start(with({"--apply", "--counter", " (%d)"}));
    EXPECT_EQ(applied.m_nCode, 0) << applied.m_strErr;
    EXPECT_EQ(Names(), (std::vector<std::string>{"Holiday 1 (2).jpg", "Holiday 1.jpg",
                                                 "Holiday 3 (2).jpg", "Holiday 3.jpg"}));
    // The contents prove that the right file got the number and that the existing "Holiday 3.jpg"
    // was not overwritten.
    EXPECT_EQ(ReadWhole(PathOf("Holiday 1 (2).jpg")), "IMG_01.jpg");
    EXPECT_EQ(ReadWhole(PathOf("Holiday 3.jpg")), "Holiday 3.jpg");
    EXPECT_EQ(Start({"--undo"}).m_nCode, 0);
    EXPECT_EQ(Names(),
              (std::vector<std::string>{"Holiday 3.jpg", "IMG_01.jpg", "IMG_1.jpg", "IMG_3.jpg"}));
}

// Compares the same rename without and with --make-folders, then undoes it after a foreign file
// has been put into one of the new folders.
TEST_F(BatchCommandTest, MakeFoldersPutsFilesIntoNewFoldersAndUndoKeepsOnlyThoseStillInUse)
{
    // IMG_41 splits into "4" and "1" and becomes "204/1/IMG.jpg", two folder levels deep. IMG_42
    // shares folder 204 but not its subfolder, and IMG_51 goes to "205/1".
    WriteRuleSet("sort.json", R"json({"format": "kelvane-rules", "version": 1, "rules": [
        {"kind": "replace", "search": "IMG_([0-9])([0-9])", "replace": "20\\1/\\2/IMG",
         "regexp": true, "matchCase": true, "replaceOnce": false}]})json");
    for (const char* name : {"IMG_41.jpg", "IMG_42.jpg", "IMG_51.jpg"})
        m_files.AddFile(std::string("p/") + name, name);
    const std::vector<std::string> args{"-r", RuleSet("sort.json"), "p/IMG_41.jpg", "p/IMG_42.jpg",
                                        "p/IMG_51.jpg"};

    const Outcome refused = Start(args);
    // A missing folder makes the name a bad one, so the plan is not OK and the code is 1, not the
    // 2 of wrong use.
    EXPECT_EQ(refused.m_nCode, 1) << refused.m_strErr;
    EXPECT_NE(refused.m_strOut.find("Bad name\t" + PathOf("IMG_41.jpg") + "\t" +
                                    PathOf("204/1/IMG.jpg") + "\tThe folder " + PathOf("204/1") +
                                    " does not exist"),
              std::string::npos)
        << refused.m_strOut;

    std::vector<std::string> make = args;
    make.insert(make.begin(), {"--make-folders", "--apply"});
    const Outcome applied = Start(make);
    EXPECT_EQ(applied.m_nCode, 0) << applied.m_strErr;
    EXPECT_EQ(Names(), (std::vector<std::string>{"204", "205"}));
    EXPECT_EQ(ReadWhole(PathOf("204/2/IMG.jpg")), "IMG_42.jpg");
    // Added after the rename, so the undo knows nothing of it and must not remove the folder
    // around it.
    m_files.AddFile("p/205/mine.txt", "mine");

    // Refused as wrong use before anything is undone, so the plain --undo below still has its
    // batch.
    EXPECT_EQ(Start({"--undo", "--make-folders"}).m_nCode, 2);
    const Outcome undone = Start({"--undo"});
    EXPECT_EQ(undone.m_nCode, 0) << undone.m_strErr;
    EXPECT_NE(undone.m_strErr.find("the folder " + PathOf("205") +
                                   " was made by the rename but is kept: it holds other files."),
              std::string::npos)
        << undone.m_strErr;
    // Folder 204 is gone with both its subfolders, while 205 stays for the foreign file. A kept
    // folder is reported but does not make the undo fail.
    EXPECT_EQ(Names(), (std::vector<std::string>{"205", "IMG_41.jpg", "IMG_42.jpg", "IMG_51.jpg"}));
    // The subfolder "1" that the rename made inside 205 was empty after the undo and has been
    // removed.
    EXPECT_EQ(m_files.Names("p/205"), std::vector<std::string>{"mine.txt"});
}

// The metadata readers' libraries are mapped only for a rule set that reads metadata; a copy
// of the program without its module refuses such a rule set and renames the rest as ever.
TEST_F(BatchCommandTest, TheMetadataReadersAreLoadedOnlyWhereARuleReadsMetadata)
{
    // Without a sample picture that carries a camera model the test has nothing to read, so it is
    // skipped with the reason rather than failed.
    if (!CMetadataSamples::Make(PathOf("IMG_0001.jpg")) ||
        !CMetadataSamples::SetImageTags(PathOf("IMG_0001.jpg"), {{"Exif.Image.Model", "R5"}}))
        GTEST_SKIP() << CMetadataSamples::Why();
    WriteRuleSet("camera.json", R"json({"format": "kelvane-rules", "version": 1, "rules": [
        {"kind": "metadata", "value": "cameraModel", "format": "", "digits": 2,
         "place": "left", "keep": 0, "missing": "mark", "modifiedLast": false}]})json");
    const std::string p = Folder() + "/";

    const Outcome camera = Start({"-r", RuleSet("camera.json"), "p"});
    EXPECT_EQ(camera.m_nCode, 0) << camera.m_strErr;
    EXPECT_EQ(camera.m_strOut, Lines({"OK\t" + p + "IMG_0001.jpg\t" + p + "R5IMG_0001.jpg"}));

    // What the program maps once the rule set is read: it then waits for paths on its input.
    const auto mapped = [&](const std::string& ruleSet)
    {
        // The child's input is a pipe that stays open and empty, so the program blocks while
        // waiting for paths and its memory map can be looked at in peace.
        int input[2];
        // This text names no library, so the check that expects the metadata libraries then fails
        // visibly.
        if (::pipe(input) != 0)
            return std::string("no pipe");
        const pid_t child = ::fork();
        // The child must close its own copy of the writing end. If it kept one, it would never
        // meet the end of its input, and the wait below would not return.
        if (child == 0)
        {
            ::dup2(input[0], 0);
            ::close(input[1]);
            const int null = ::open("/dev/null", O_WRONLY);
            ::dup2(null, 1);
            ::dup2(null, 2);
            ::setenv("XDG_STATE_HOME", m_state.c_str(), 1);
            ::execl(KELVANE_BATCH, KELVANE_BATCH, "-r", ruleSet.c_str(), nullptr);
            ::_exit(121);
        }
        ::close(input[0]);
        // The rule set is read before the first path: its libraries are there by then.
        std::string maps;
        const std::string mapsPath = "/proc/" + std::to_string(child) + "/maps";
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        // Starts as a value that is not 'S', so the loop goes on as long as the state could not be
        // read.
        char state = 0;
        // Waits until the process sleeps, which it does once it waits for input, and until its map
        // names the program; before the exec the map is still that of the test. The deadline ends
        // the loop in any case.
        do
        {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            // The line starts with the process id, the name in brackets and the state letter.
            // Reading by words works because the program's name has no space in it.
            std::ifstream stat("/proc/" + std::to_string(child) + "/stat");
            std::string pid, name;
            stat >> pid >> name >> state;
            // Has to be read while the process is held waiting, as the map is gone once it ends.
            maps = ReadWhole(mapsPath);
        } while ((state != 'S' || maps.find(KELVANE_BATCH) == std::string::npos) &&
                 std::chrono::steady_clock::now() < until);
        ::close(input[1]);
        // Closing the writing end has given the child its end of input, so it finishes by itself.
        // Its exit code is of no interest here.
        int status = 0;
        ::waitpid(child, &status, 0);
        return maps;
    };
    const std::string plain = mapped(RuleSet("holiday.json"));
    const std::string reading = mapped(RuleSet("camera.json"));
    for (const char* library : {"libexiv2", "libtag"})
    {
        // The first check alone would also pass if the map had not been read at all; the second
        // shows that this way of looking does find the libraries.
        EXPECT_EQ(plain.find(library), std::string::npos) << library;
        EXPECT_NE(reading.find(library), std::string::npos) << library;
    }
    // Videos are read by a helper process of their own.
    EXPECT_EQ(reading.find("libmediainfo"), std::string::npos);

    // The copy stands alone in m_work, without the module that the program loads for metadata.
    const std::string copy = m_work.BytesOf("kelvane-batch");
    std::filesystem::copy_file(KELVANE_BATCH, copy);
    // The owner must be able to execute the copy, or execv would fail and Start would report 121.
    std::filesystem::permissions(copy, std::filesystem::perms::owner_all);
    // Passes the copy as the program to run. --apply is given so that the unchanged name below
    // shows a real refusal.
    Outcome without = Start({"-r", RuleSet("camera.json"), "--apply", "p"}, {}, {}, copy);
    EXPECT_EQ(without.m_nCode, 2);
    EXPECT_NE(without.m_strErr.find(" reads metadata, but the metadata readers cannot be loaded: "),
              std::string::npos)
        << without.m_strErr;
    EXPECT_EQ(Names(), (std::vector<std::string>{"IMG_0001.jpg"}));
    // The same copy still renames with a rule set that reads no metadata, so the missing module
    // matters only where it is needed.
    without = Start({"-r", RuleSet("holiday.json"), "--apply", "p"}, {}, {}, copy);
    EXPECT_EQ(without.m_nCode, 0) << without.m_strErr;
    EXPECT_EQ(Names(), (std::vector<std::string>{"Holiday 1.jpg"}));
}
