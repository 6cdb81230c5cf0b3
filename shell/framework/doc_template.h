// Document templates: what New and Open make. A multiple-document template makes a fresh
// document for every New or Open, with one child frame and one view; New Window adds another
// frame and view on the same document.
#pragma once

#include <QString>
#include <functional>
#include <memory>
#include <vector>

namespace zorvane {

class CDocument;
class CMDIChildWnd;
class CView;

using DocumentFactory = std::function<CDocument*()>;
using FrameFactory = std::function<CMDIChildWnd*()>;
using ViewFactory = std::function<CView*()>;

/// A class that the template creates by its default constructor:
/// CMultiDocTemplate(129, strings, RuntimeClass<CZorvaneDoc>(), RuntimeClass<CChildFrame>(),
/// RuntimeClass<CZorvaneView>()).
template <class T> auto RuntimeClass() {
    return []() { return new T(); };
}

class CDocTemplate {
public:
    /// Sub-strings of the document string, separated by line breaks.
    enum DocStringIndex {
        windowTitle,
        docName,
        fileNewName,
        filterName,
        filterExt,
        regFileTypeId,
        regFileTypeName
    };

    /// resourceId: icon and menu id of the documents' windows. docString: the seven sub-strings
    /// ("\nZorvane\nZorvane\n\n\nZorvane.Document\nZorvane.Document").
    CDocTemplate(int resourceId, QString docString, DocumentFactory document, FrameFactory frame,
                 ViewFactory view);
    virtual ~CDocTemplate();

    QString GetDocString(DocStringIndex index) const;

    /// Empty name: a new document (OnNewDocument), titled with the document name and a running
    /// number. Otherwise the file is loaded into a fresh document (OnOpenDocument). Only a
    /// document that was made or loaded gets a window; on failure nothing is left behind and
    /// nullptr is returned.
    virtual CDocument* OpenDocumentFile(const QString& fileName, bool makeVisible = true);
    /// A new child frame with a new view on the document, added to the main window.
    CMDIChildWnd* CreateNewFrame(CDocument* document);
    /// Shows the frame and lets its view draw for the first time.
    void InitialUpdateFrame(CMDIChildWnd* frame, CDocument* document, bool makeVisible = true);

    std::vector<CDocument*> Documents() const;
    /// Deletes the document (its windows are gone already).
    void RemoveDocument(CDocument* document);
    bool SaveAllModified();
    void CloseAllDocuments(bool endSession);

protected:
    /// The title of the next new document: "Zorvane1", "Zorvane2", ...
    virtual QString NextUntitledTitle();

private:
    int m_nIDResource;
    QString m_strDocStrings;
    DocumentFactory m_makeDocument;
    FrameFactory m_makeFrame;
    ViewFactory m_makeView;
    std::vector<std::unique_ptr<CDocument>> m_documents;
    int m_nUntitledCount = 0;
};

class CMultiDocTemplate : public CDocTemplate {
public:
    using CDocTemplate::CDocTemplate;
};

} // namespace zorvane
