/*
 * Tests how command line arguments become paths, a rule set or an error, and what the program does
 * with them. Parse() feeds arguments to CCommandLine inside the test process, and the results go
 * on to a CMainDlg whose message boxes a CScriptedPrompter answers and records. RunProgram()
 * instead starts the built program as a child without display variables, to check its exit code
 * and output. Paths are compared as bytes, since file names need not be UTF-8.
 */
#include "mainwnd/CommandLine.h"

#include "mainwnd/MainDlg.h"
#include "mainwnd/RenamerApp.h"
#include "widgets/ListView.h"
#include "widgets/QtText.h"
#include "res/ResourceIds.h"
#include "rules/CaseRule.h"
#include "rules/RuleSet.h"
#include "tests/support/PosixTempDir.h"
#include "tests/support/ScriptedPrompter.h"

#include <QtTest>
#include <algorithm>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

// POSIX leaves the declaration of environ to the program that uses it.
extern char** environ;

namespace
{

struct ProgramResult
{
    // Stays -1 when the pipes or the child could not be made, or when a signal ended the child; a
    // real exit code lies between 0 and 255.
    int m_nExitCode = -1;
    std::string m_strOut;
    std::string m_strErr;
};

// Reads up to the end of the stream and closes fd. A pipe ends only when its last write end is
// closed, so the caller must close its own copy first.
std::string ReadAll(int fd)
{
    std::string text;
    char buffer[4096];
    ssize_t got = 0;
    while ((got = ::read(fd, buffer, sizeof buffer)) > 0)
        text.append(buffer, static_cast<std::size_t>(got));
    ::close(fd);
    return text;
}

// Runs the built program with these argument bytes, as a terminal would, with no display
// at all: the options must be answered without one.
ProgramResult RunProgram(const std::vector<std::string>& args)
{
    std::vector<std::string> environment;
    for (char** entry = environ; *entry; ++entry)
    {
        // The "=" belongs to the match, so only these exact variables are left out, and a name
        // that merely begins with DISPLAY is kept.
        const std::string_view variable(*entry);
        if (!variable.starts_with("DISPLAY=") && !variable.starts_with("WAYLAND_DISPLAY=") &&
            !variable.starts_with("QT_QPA_PLATFORM="))
            environment.emplace_back(variable);
    }
    // Taken only when environment is complete: adding to the vector could move the strings and
    // leave these pointers dangling.
    std::vector<char*> envp;
    for (std::string& variable : environment)
        envp.push_back(variable.data());
    envp.push_back(nullptr);
    // execve wants pointers to non-const char, hence the local copies of the program path and
    // arguments.
    std::string program = KELVANE_PROGRAM;
    std::vector<std::string> argStrings = args;
    std::vector<char*> argv{program.data()};
    for (std::string& arg : argStrings)
        argv.push_back(arg.data());
    argv.push_back(nullptr);

    int out[2];
    int err[2];
    ProgramResult result;
    // With O_CLOEXEC the child's original pipe ends close at execve. The copies dup2 makes as 1
    // and 2 do not inherit the flag, so they are all the program holds, and both pipes end when it
    // does.
    if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0)
        return result;
    // The argument and environment arrays are ready before the fork, so the child has only system
    // calls to make. If execve fails it leaves with 127, the shell's code for a command not found,
    // and _exit skips the exit handlers and buffers it shares with the test.
    const pid_t child = ::fork();
    if (child == 0)
    {
        ::dup2(out[1], 1);
        ::dup2(err[1], 2);
        ::execve(program.c_str(), argv.data(), envp.data());
        ::_exit(127);
    }
    ::close(out[1]);
    ::close(err[1]);
    // What the program prints fits in a pipe, so one stream can wait for the other.
    result.m_strOut = ReadAll(out[0]);
    result.m_strErr = ReadAll(err[0]);
    int status = 0;
    // An exit code can be read from status only when the child ended by itself, which WIFEXITED
    // tells.
    if (child > 0 && ::waitpid(child, &status, 0) == child && WIFEXITED(status))
        result.m_nExitCode = WEXITSTATUS(status);
    return result;
}

std::vector<std::string> Bytes(const std::vector<CString>& paths)
{
    std::vector<std::string> bytes;
    for (const CString& path : paths)
        bytes.push_back(path.ToUtf8());
    return bytes;
}

std::vector<std::string> FileBytes(const CMainDlg& dialog)
{
    std::vector<std::string> files;
    for (const CString& path : dialog.Files())
        files.push_back(path.ToUtf8());
    return files;
}

// Parses args as if typed in folder, which relative paths are joined to. The program name goes
// first, as in a real argv.
CCommandLine Parse(std::vector<std::string> args, const std::string& folder = "/home/ann/work")
{
    std::vector<const char*> argv{"kelvane"};
    for (const std::string& arg : args)
        argv.push_back(arg.c_str());
    CCommandLine commandLine;
    commandLine.Parse(static_cast<int>(argv.size()), argv.data(), folder);
    return commandLine;
}

} // namespace

class CCommandLineTest : public QObject
{
    Q_OBJECT

private slots:
    void pathsArriveAbsoluteWithTheirBytes()
    {
        struct Case
        {
            std::vector<std::string> m_args;
            std::vector<std::string> m_paths;
        };
        // In the third case doubled and trailing slashes and "." go, so "./x//y/" gives ".../x/y",
        // but ".." stays: if work is a link, taking it out of the text would name another place.
        // The last literals are split because a hex escape takes in every hex digit that follows,
        // and "\xb6de" would be read as one number.
        const Case cases[] = {
            {{}, {}},
            {{"a.jpg", "/abs/b c.jpg"}, {"/home/ann/work/a.jpg", "/abs/b c.jpg"}},
            {{"./x//y/", "../up", "/"}, {"/home/ann/work/x/y", "/home/ann/work/../up", "/"}},
            // After "--" nothing is an option.
            {{"--", "-dash.txt", "--help"}, {"/home/ann/work/-dash.txt", "/home/ann/work/--help"}},
            // Not UTF-8, and UTF-8: both byte for byte, whatever the locale.
            {{"caf\xe9 \xff.txt", "\xc3\x9cnic\xc3\xb6"
                                  "de.txt"},
             {"/home/ann/work/caf\xe9 \xff.txt", "/home/ann/work/\xc3\x9cnic\xc3\xb6"
                                                 "de.txt"}},
        };
        for (const Case& test : cases)
        {
            const CCommandLine commandLine = Parse(test.m_args);
            QCOMPARE(commandLine.GetAction(), CCommandLine::ActionRun);
            QCOMPARE(Bytes(commandLine.Paths()), test.m_paths);
        }
    }

    void theProgramAnswersItsOptionsWithoutADisplay()
    {
        struct Case
        {
            std::vector<std::string> m_args;
            int m_nExitCode;
            const char* m_out;     // what standard output starts with
            const char* m_errPart; // a part of standard error, or nothing on it
        };
        // The exit codes are 0 for an answered option, 2 for a wrong one and 1 for a missing
        // session. An option counts after a path too, as "/a.jpg", "-h" shows. An empty m_out
        // matches any output, while a null m_errPart demands that standard error stays empty.
        const Case cases[] = {
            {{"--version"}, 0, "Kelvane! 2.05\n", nullptr},
            {{"-v"}, 0, "Kelvane! 2.05\n", nullptr},
            {{"--help"}, 0, "Usage: kelvane [options] [PATH...]\n", nullptr},
            {{"/a.jpg", "-h"}, 0, "Usage: kelvane [options] [PATH...]\n", nullptr},
            {{"--bogus", "/a.jpg"}, 2, "", "kelvane: Unknown option 'bogus'."},
            {{"-x"}, 2, "", "Usage: kelvane [options] [PATH...]\n"},
            // An option that is not UTF-8 is named as it was typed.
            {{"--caf\xe9"}, 2, "", "Unknown option 'caf\xe9'."},
            // A window needs a session: one line instead of Qt's abort.
            {{}, 1, "", "neither DISPLAY nor WAYLAND_DISPLAY is set\n"},
            {{"/a.jpg"}, 1, "", "kelvane: needs a graphical session"},
        };
        for (const Case& test : cases)
        {
            const ProgramResult result = RunProgram(test.m_args);
            const QByteArray what = test.m_args.empty()
                                        ? "no argument"
                                        : QByteArray::fromStdString(test.m_args.front());
            QVERIFY2(result.m_nExitCode == test.m_nExitCode,
                     what + " ended with " + QByteArray::number(result.m_nExitCode) + "\n" +
                         QByteArray::fromStdString(result.m_strErr));
            QVERIFY2(result.m_strOut.starts_with(test.m_out),
                     what + ": " + QByteArray::fromStdString(result.m_strOut));
            if (test.m_errPart)
                QVERIFY2(result.m_strErr.find(test.m_errPart) != std::string::npos,
                         what + ": " + QByteArray::fromStdString(result.m_strErr));
            else
                QVERIFY2(result.m_strErr.empty(), what + ": " + result.m_strErr.c_str());
        }
        const ProgramResult bare = RunProgram({});
        // The table looks only for parts of the message; this holds it to a single line.
        QCOMPARE(std::count(bare.m_strErr.begin(), bare.m_strErr.end(), '\n'), 1);
        // The help names what it takes.
        const ProgramResult help = RunProgram({"--help"});
        for (const char* part : {"-h, --help", "-v, --version", "-r, --rules <FILE>", "PATH", "--"})
            QVERIFY2(help.m_strOut.find(part) != std::string::npos, part);
    }

    // Only a platform that plainly has nothing to open a window on is refused.
    void noDisplayIsToldApartFromAnyDisplay()
    {
        struct Case
        {
            const char* m_display;
            const char* m_wayland;
            const char* m_platform;
            const char* m_part; // of the message; nullptr: none
        };
        // A null pointer stands for a variable that is not set, and an empty text is treated the
        // same. A named platform asks for its own display: with "xcb" a Wayland display does not
        // help, and "wayland-egl" counts as Wayland. The platforms "offscreen" and
        // "vnc:size=800x600" need neither variable.
        const Case cases[] = {
            {nullptr, nullptr, nullptr, "neither DISPLAY nor WAYLAND_DISPLAY"},
            {"", "", "", "neither DISPLAY nor WAYLAND_DISPLAY"},
            {":0", nullptr, nullptr, nullptr},
            {nullptr, "wayland-0", nullptr, nullptr},
            {nullptr, "wayland-0", "xcb", "DISPLAY is not set"},
            {":0", nullptr, "wayland", "WAYLAND_DISPLAY is not set"},
            {":0", nullptr, "wayland-egl", "WAYLAND_DISPLAY is not set"},
            {nullptr, nullptr, "offscreen", nullptr},
            {nullptr, nullptr, "vnc:size=800x600", nullptr},
        };
        for (const Case& test : cases)
        {
            const std::string message =
                CCommandLine::NoDisplayMessage(test.m_display, test.m_wayland, test.m_platform);
            // A null pointer is shown as "-", so the failing row can be told from one with empty
            // texts.
            const QByteArray what = QByteArray(test.m_display ? test.m_display : "-") + " " +
                                    (test.m_wayland ? test.m_wayland : "-") + " " +
                                    (test.m_platform ? test.m_platform : "-");
            if (!test.m_part)
                QVERIFY2(message.empty(), what + ": " + message.c_str());
            else
                QVERIFY2(message.find(test.m_part) != std::string::npos && message.ends_with("\n"),
                         what + ": " + message.c_str());
        }
    }

    // `kelvane FILE FOLDER MISSING...` from the folder the files are in: the files are added,
    // the folder is asked about, and the missing paths are named together once.
    void startedWithPathsTheWindowTakesThemAsADrop()
    {
        CPosixTempDir tree;
        QVERIFY(tree.IsValid());
        const std::string report = tree.File("report.txt");
        const std::string latin1 = tree.File("caf\xe9.txt");
        tree.Folder("photos");
        const std::string photo = tree.File("photos/IMG_1.jpg");
        // "photos/" loses its slash in Parse(), which is why the question below names the folder
        // without one.
        const CCommandLine commandLine = Parse(
            {"report.txt", "gone.txt", "photos/", "caf\xe9.txt", "/nowhere/x.jpg"}, tree.Path());
        QCOMPARE(commandLine.GetAction(), CCommandLine::ActionRun);

        CScriptedPrompter prompter;
        CMainDlg dialog(prompter);
        QVERIFY(dialog.Create());
        dialog.show();
        // Gives the preview something to change, for the checks on the new names at the end.
        dialog.AddRule(std::make_unique<CCaseRule>(CaseUpper));
        std::vector<int> countsWhenAsked;
        // The prompter calls this before it takes an answer, so each number is the length of the
        // list while a box is open.
        prompter.m_onMessage = [&] { countsWhenAsked.push_back(dialog.Files().GetCount()); };
        // One answer, for the folder question; the second box finds the script empty and gets
        // AnswerOk.
        prompter.m_answers = {AnswerYes};
        dialog.OpenPaths(commandLine.Paths());

        // The photo stands between the two files because its folder stood between them in the
        // arguments.
        QCOMPARE(FileBytes(dialog), (std::vector<std::string>{report, photo, latin1}));
        QCOMPARE(prompter.m_messages.size(), std::size_t(2));
        QCOMPARE(prompter.m_messages[0].m_text,
                 QString::fromStdString(tree.Path("photos")) +
                     " is a directory.\nDo you want to add the files in the directory?");
        QCOMPARE(prompter.m_messages[0].m_buttons, PromptYesNo);
        const CScriptedPrompter::Message& missing = prompter.m_messages[1];
        QCOMPARE(missing.m_text, "These 2 paths were not found and were left out:\n" +
                                     QString::fromStdString(tree.Path("gone.txt")) +
                                     "\n/nowhere/x.jpg");
        QCOMPARE(missing.m_caption, QStringLiteral("kelvane"));
        QCOMPARE(missing.m_icon, PromptWarning);
        // 1 is report.txt alone, when the folder is asked about; 3 is both files and the photo,
        // when the missing paths are named.
        QCOMPARE(missing.m_buttons, PromptOk);
        // The missing ones are named once the list shows what was found.
        QCOMPARE(countsWhenAsked, (std::vector<int>{1, 3}));

        // The preview is under way: every row gets its new name.
        auto* list = dialog.GetItem<CListView>(IDC_FILELIST);
        QCOMPARE(list->GetItemCount(), 3);
        dialog.FinishPreview();
        // The new name is shown without its extension, and IMG_1 is in capitals already.
        QCOMPARE(ToQString(list->TextModel().GetItemText(1, 1)), QStringLiteral("IMG_1"));
        // The byte E9 is not UTF-8 by itself, so it shows as the replacement character U+FFFD
        // while the letters before it are raised.
        QCOMPARE(ToQString(list->TextModel().GetItemText(2, 1)), QStringLiteral("CAF\uFFFD"));
    }

    // `kelvane --rules FILE PATH...`, as a file manager's action would name a rule set.
    void aRuleSetNamedAtTheStartRenamesTheFilesThatCome()
    {
        // The rule set file is joined to the folder just as paths are, and it does not count as
        // one of the paths.
        const CCommandLine relative = Parse({"--rules", "sets/photos.json", "a.jpg"});
        QCOMPARE(relative.GetAction(), CCommandLine::ActionRun);
        QCOMPARE(relative.RuleSet().ToUtf8(), std::string("/home/ann/work/sets/photos.json"));
        QCOMPARE(Bytes(relative.Paths()), std::vector<std::string>{"/home/ann/work/a.jpg"});
        QCOMPARE(Parse({"-r", "/x/caf\xe9.json"}).RuleSet().ToUtf8(),
                 std::string("/x/caf\xe9.json"));
        // Without the option the rule set path is empty; the option without its file is a usage
        // error.
        QCOMPARE(Parse({"a.jpg"}).RuleSet().ToUtf8(), std::string());
        QCOMPARE(Parse({"--rules"}).GetAction(), CCommandLine::ActionUsageError);

        CPosixTempDir tree;
        QVERIFY(tree.IsValid());
        const std::string photo = tree.File("holiday.jpg");
        CRuleList upper;
        upper.Add(std::make_unique<CCaseRule>(CaseUpper));
        std::string error;
        // Writes a real rule set file for the option to name, so saving and loading are both put
        // to use.
        QVERIFY2(SaveRuleSet(CString::FromUtf8(tree.Path("upper.json")), upper, &error),
                 error.c_str());
        const CCommandLine started = Parse({"--rules", "upper.json", "holiday.jpg"}, tree.Path());
        {
            CScriptedPrompter prompter;
            CMainDlg dialog(prompter);
            QVERIFY(dialog.Create());
            dialog.show();
            // No box may appear here: both the rule set and the photo exist.
            CRenamerApp(started.Paths(), started.RuleSet()).StartWith(dialog);
            QVERIFY(prompter.m_messages.empty());
            QCOMPARE(dialog.Rules().GetCount(), 1);
            QCOMPARE(FileBytes(dialog), std::vector<std::string>{photo});
            dialog.FinishPreview();
            auto* list = dialog.GetItem<CListView>(IDC_FILELIST);
            QCOMPARE(ToQString(list->TextModel().GetItemText(0, 1)), QStringLiteral("HOLIDAY"));
        }
        // A rule set that is not there is named; the files still come, with no rule.
        const CCommandLine missing = Parse({"--rules", "gone.json", "holiday.jpg"}, tree.Path());
        // The block above has ended, so this window starts with no files, rules or recorded boxes
        // from the first one.
        CScriptedPrompter prompter;
        CMainDlg dialog(prompter);
        QVERIFY(dialog.Create());
        dialog.show();
        CRenamerApp(missing.Paths(), missing.RuleSet()).StartWith(dialog);
        // The photo exists, so the one box is about the rule set.
        QCOMPARE(prompter.m_messages.size(), std::size_t(1));
        QVERIFY2(prompter.m_messages[0].m_text.contains(QStringLiteral("gone.json")),
                 qPrintable(prompter.m_messages[0].m_text));
        QCOMPARE(dialog.Rules().GetCount(), 0);
        QCOMPARE(FileBytes(dialog), std::vector<std::string>{photo});
    }

    void manyMissingPathsStillMakeABoxThatFitsTheScreen()
    {
        CScriptedPrompter prompter;
        CMainDlg dialog(prompter);
        QVERIFY(dialog.Create());
        std::vector<CString> paths;
        for (int i = 0; i < 12; ++i)
            paths.push_back(CString::FromUtf8("/nowhere/" + std::to_string(i)));
        dialog.OpenPaths(paths);
        QCOMPARE(prompter.m_messages.size(), std::size_t(1));
        const QStringList lines = prompter.m_messages[0].m_text.split(QLatin1Char('\n'));
        // One heading, ten paths and the closing line make 12. The paths are numbered from 0, so
        // the tenth and last one named is /nowhere/9, and 12 - 10 = 2 are only counted.
        QCOMPARE(lines.size(), 12);
        QCOMPARE(lines.front(), QStringLiteral("These 12 paths were not found and were left out:"));
        QCOMPARE(lines[10], QStringLiteral("/nowhere/9"));
        QCOMPARE(lines.back(), QStringLiteral("(and 2 more)"));

        // Cleared so that index 0 is the box of the next call, which has the wording for a single
        // path.
        prompter.m_messages.clear();
        dialog.OpenPaths({"/nowhere/one"});
        QCOMPARE(prompter.m_messages[0].m_text,
                 QStringLiteral("This path was not found and was left out:\n/nowhere/one"));
    }
};

int main(int argc, char** argv)
{
    // Must exist before a test makes its first widget.
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("kelvane"));
    CCommandLineTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "CommandLineTest.moc"
