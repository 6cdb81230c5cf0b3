// Documents: data with any number of views; file New, Open, Save, Save As and Close.
//
// A document reads and writes its file through Serialize on a CArchive that holds the whole
// file text. Loading works on a fresh document object; a load that calls Fail() opens no
// document, and the user is told the file name and the reason. Saving goes through the one
// writer (io/write_file.h), so a failed save leaves the old file intact.
#pragma once

#include <QString>
#include <string>
#include <string_view>
#include <vector>

#include "shell/framework/cmd_target.h"

namespace zorvane {

class CDocTemplate;
class CMDIChildWnd;
class CView;

/// The whole text of a file being loaded, or the text being stored.
class CArchive {
public:
    enum Mode { store, load };
    explicit CArchive(Mode mode, std::string text = {});

    bool IsStoring() const { return m_mode == store; }

    /// Loading: the file's bytes.
    const std::string& Text() const { return m_text; }
    /// Storing: appends to what will be written.
    void Write(std::string_view text) { m_text.append(text); }

    /// The file cannot be loaded (or stored); the message says why ("line 3: expected ...").
    void Fail(std::string message);
    bool Failed() const { return m_bFailed; }
    const std::string& Error() const { return m_error; }

private:
    Mode m_mode;
    std::string m_text;
    bool m_bFailed = false;
    std::string m_error;
};

class CDocument : public CCmdTarget {
public:
    /// Maps ID_FILE_CLOSE, ID_FILE_SAVE and ID_FILE_SAVE_AS.
    CDocument();
    ~CDocument() override;

    /// A new, empty document; returns nonzero on success. The base calls DeleteContents, clears
    /// the path and the modified flag.
    virtual int OnNewDocument();
    /// Reads the file into this (fresh) document; returns 0 after telling the user why not.
    virtual int OnOpenDocument(const QString& fileName);
    /// Writes the document to the file; returns 0 after telling the user why not.
    virtual int OnSaveDocument(const QString& fileName);
    /// Closes every window of the document and deletes it.
    virtual void OnCloseDocument();
    /// Stores or loads the document's data. The base does nothing.
    virtual void Serialize(CArchive& ar);
    /// Clears the data before a new document or a load. The base does nothing.
    virtual void DeleteContents();

    virtual int IsModified() const { return m_bModified; }
    /// Sets the flag; a change shows or hides the mark ("Zorvane1*") in the document's window
    /// titles and the main window's.
    virtual void SetModifiedFlag(int bModified = 1);
    /// Asks to save a modified document: returns 0 when the user cancels or the save fails.
    virtual int SaveModified();
    /// Whether the frame may close: when it is the document's last window, SaveModified.
    virtual int CanCloseFrame(CMDIChildWnd* frame);

    /// Every view except pSender gets OnUpdate(pSender, lHint, pHint), which by default
    /// invalidates it so that it draws again.
    void UpdateAllViews(CView* pSender, long lHint = 0, void* pHint = nullptr);
    void AddView(CView* view);
    /// Removes the view; a document whose last view goes away closes (when m_bAutoDelete).
    void RemoveView(CView* view);
    const std::vector<CView*>& Views() const { return m_views; }
    /// Numbers the windows of the document (":1", ":2") and updates their titles.
    void UpdateFrameCounts();

    const QString& GetTitle() const { return m_strTitle; }
    virtual void SetTitle(const QString& title);
    const QString& GetPathName() const { return m_strPathName; }
    /// Sets the path; the title becomes the file name; optionally adds it to the recent files.
    virtual void SetPathName(const QString& path, bool addToRecentFiles = true);
    CDocTemplate* GetDocTemplate() const { return m_pDocTemplate; }

    /// Command handlers.
    void OnFileClose();
    void OnFileSave();
    void OnFileSaveAs();
    /// Save under this name, or ask for one (empty name or replace): returns 0 on failure.
    int DoSave(const QString& fileName, bool replace = true);

    /// Documents delete themselves when their last view closes.
    bool m_bAutoDelete = true;

private:
    friend class CDocTemplate;
    CDocTemplate* m_pDocTemplate = nullptr;
    std::vector<CView*> m_views;
    QString m_strTitle;
    QString m_strPathName;
    int m_bModified = 0;
    bool m_bClosing = false;
};

} // namespace zorvane
