/*
 * Turns argv into one action, the absolute paths and any text to print, and keeps them as members.
 * Parse fills these and has to run before the getters or PrintAndExitCode mean anything. With
 * ActionRun the paths and the rule set count; with the other actions PrintAndExitCode writes the
 * stored text and gives the exit code. NoDisplayMessage stands apart: it works only from the three
 * strings it is given.
 */
#include "mainwnd/CommandLine.h"

#include "files/AbsolutePath.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QStringList>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <unistd.h>

namespace
{

// Latin-1 makes each byte one character and back again: the parser reads the options, and
// the paths come out as the very bytes that went in, whatever the locale.
QString FromBytes(const char* bytes)
{
    return QString::fromLatin1(bytes);
}

// Undoes FromBytes: the byte 0xE9 went in as U+00E9 and comes out as 0xE9 again. Text from
// anywhere else must stay within Latin-1, as a character above U+00FF has no byte here.
std::string ToBytes(const QString& text)
{
    const QByteArray bytes = text.toLatin1();
    return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

} // namespace

void CCommandLine::Parse(int argc, const char* const* argv, const std::string& workingFolder)
{
    // Every result is reset first, so that a second Parse keeps nothing of the one before.
    m_action = ActionRun;
    m_paths.clear();
    m_strRuleSet = CString();
    m_strOutput.clear();

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Renames many files at once by rules. The files given are added to the\n"
                       "list; for each folder you are asked whether to add the files in it."));
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")},
                                  QStringLiteral("Shows this help and ends."));
    const QCommandLineOption version({QStringLiteral("v"), QStringLiteral("version")},
                                     QStringLiteral("Shows the version and ends."));
    const QCommandLineOption rules({QStringLiteral("r"), QStringLiteral("rules")},
                                   QStringLiteral("Starts with the saved rule set in FILE."),
                                   QStringLiteral("FILE"));
    parser.addOption(help);
    parser.addOption(version);
    parser.addOption(rules);
    parser.addPositionalArgument(
        QStringLiteral("PATH"),
        QStringLiteral("A file to rename, or a folder whose files to add. Put -- before "
                       "paths that start with -."),
        QStringLiteral("[PATH...]"));

    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << FromBytes(argv[i]);
    if (arguments.isEmpty())
        arguments << QStringLiteral("kelvane");
    // parse() reports a mistake by returning false, where process() would print and end the
    // program itself.
    const bool parsed = parser.parse(arguments);

    // The parser names the program as QCoreApplication knows it, and there is none yet.
    QString helpText = parser.helpText();
    helpText = QStringLiteral("Usage: kelvane [options] [PATH...]") +
               helpText.mid(helpText.indexOf(QLatin1Char('\n')));
    // Errors come before the options: --help beside an unknown option is still a usage error.
    // Further down, help wins over version when both are given.
    if (!parsed)
    {
        m_action = ActionUsageError;
        m_strOutput = "kelvane: " + ToBytes(parser.errorText()) + "\n" + ToBytes(helpText);
        return;
    }
    if (parser.isSet(help))
    {
        m_action = ActionHelp;
        m_strOutput = ToBytes(helpText);
        return;
    }
    if (parser.isSet(version))
    {
        m_action = ActionVersion;
        m_strOutput = "Kelvane! " KELVANE_VERSION "\n";
        return;
    }
    const std::string folder = workingFolder.empty() ? WorkingFolder() : workingFolder;
    if (parser.isSet(rules))
        m_strRuleSet = CString::FromUtf8(AbsolutePath(ToBytes(parser.value(rules)), folder));
    for (const QString& path : parser.positionalArguments())
        m_paths.push_back(CString::FromUtf8(AbsolutePath(ToBytes(path), folder)));
}

int CCommandLine::PrintAndExitCode() const
{
    // Only a usage error goes to standard error, so the help asked for can be piped.
    FILE* stream = m_action == ActionUsageError ? stderr : stdout;
    std::fwrite(m_strOutput.data(), 1, m_strOutput.size(), stream);
    std::fflush(stream);
    return m_action == ActionUsageError ? 2 : 0;
}

std::string CCommandLine::NoDisplayMessage(const char* display, const char* waylandDisplay,
                                           const char* platform)
{
    // A variable set to nothing counts as unset, the same as null.
    const auto set = [](const char* value) { return value && *value; };
    const std::string_view chosen = set(platform) ? platform : "";
    // Any other platform (offscreen, vnc, eglfs) needs no session; Qt is left to try it.
    if (chosen.starts_with("xcb") && !set(display))
        return "kelvane: needs a graphical session: QT_QPA_PLATFORM is xcb, but DISPLAY is not "
               "set\n";
    // Only the start is compared, so wayland-egl needs WAYLAND_DISPLAY as well.
    if (chosen.starts_with("wayland") && !set(waylandDisplay))
        return "kelvane: needs a graphical session: QT_QPA_PLATFORM is wayland, but "
               "WAYLAND_DISPLAY is not set\n";
    // With no platform named, either display is enough; the message comes only when both are
    // unset.
    if (chosen.empty() && !set(display) && !set(waylandDisplay))
        return "kelvane: needs a graphical session, but neither DISPLAY nor WAYLAND_DISPLAY is "
               "set\n";
    return {};
}
