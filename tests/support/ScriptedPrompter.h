#pragma once

#include "platform/Prompter.h"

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
    std::deque<CString> m_saveResults; // next Save dialog choices; empty: cancelled
    QString m_saveTitle;
    QString m_saveFilter;
    CString m_saveSuggested;
    int m_nSaveCalls = 0;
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
        m_saveTitle = title;
        m_saveSuggested = suggested;
        m_saveFilter = filter;
        if (m_saveResults.empty())
            return false;
        *path = m_saveResults.front();
        m_saveResults.pop_front();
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
