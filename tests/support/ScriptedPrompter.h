#pragma once

#include "widgets/Prompter.h"
#include "widgets/QtText.h"

#include <deque>
#include <functional>
#include <vector>

// Answers message boxes and the Open, Save and folder dialogs from a script, and records what
// was asked.
class CScriptedPrompter : public CPrompter
{
public:
    struct Message
    {
        QString m_caption;
        QString m_text;
        PromptIcon m_icon;
        PromptButtons m_buttons;
    };

    std::deque<PromptAnswer> m_answers;    // next answers; AnswerOk/AnswerNo when empty
    std::vector<Message> m_messages;       // every box shown, in order
    std::function<void()> m_onMessage;     // runs while a box is "open"
    std::deque<CStringList> m_openResults; // next Open dialog selections; empty: cancelled
    QString m_openTitle;
    QString m_openFilter;
    int m_nOpenCalls = 0;
    // Save and single-file Open dialogs: the next answers (empty: cancelled) and what the
    // last one was shown.
    std::deque<CString> m_saveResults;
    std::deque<CString> m_openFileResults;
    QString m_dialogTitle;
    QString m_dialogFilter;
    QString m_dialogStart; // the suggested path of Save, the folder of Open
    int m_nSaveCalls = 0;
    int m_nOpenFileCalls = 0;
    std::deque<CString> m_folderResults; // next folders chosen; empty: cancelled
    QString m_folderTitle;
    int m_nFolderCalls = 0;

    PromptAnswer MessageBox(QWidget*, const QString& caption, const QString& text, PromptIcon icon,
                            PromptButtons buttons) override
    {
        m_messages.push_back({caption, text, icon, buttons});
        if (m_onMessage)
            m_onMessage();
        if (m_answers.empty())
            return buttons == PromptYesNo ? AnswerNo : AnswerOk;
        const PromptAnswer answer = m_answers.front();
        m_answers.pop_front();
        return answer;
    }

    bool GetOpenFileNames(QWidget*, const QString& title, const QString& filter,
                          CStringList* paths) override
    {
        ++m_nOpenCalls;
        m_openTitle = title;
        m_openFilter = filter;
        if (m_openResults.empty())
            return false;
        *paths = m_openResults.front();
        m_openResults.pop_front();
        return true;
    }

    bool GetSaveFileName(QWidget*, const QString& title, const CString& suggested,
                         const QString& filter, CString* path) override
    {
        ++m_nSaveCalls;
        return Answer(m_saveResults, title, filter, ToQString(suggested), path);
    }

    bool GetOpenFileName(QWidget*, const QString& title, const QString& filter,
                         const QString& folder, CString* path) override
    {
        ++m_nOpenFileCalls;
        return Answer(m_openFileResults, title, filter, folder, path);
    }

private:
    bool Answer(std::deque<CString>& results, const QString& title, const QString& filter,
                const QString& start, CString* path)
    {
        m_dialogTitle = title;
        m_dialogFilter = filter;
        m_dialogStart = start;
        if (results.empty())
            return false;
        *path = results.front();
        results.pop_front();
        return true;
    }

    bool GetExistingDirectory(QWidget*, const QString& title, CString* path) override
    {
        ++m_nFolderCalls;
        m_folderTitle = title;
        if (m_folderResults.empty())
            return false;
        *path = m_folderResults.front();
        m_folderResults.pop_front();
        return true;
    }
};
