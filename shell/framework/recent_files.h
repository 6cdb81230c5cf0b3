// The recent-file list: the most recently opened or saved files, newest first, kept in the
// settings store (group "Recent File List", entries File1, File2, ...).
#pragma once

#include <QString>
#include <QStringList>

namespace zorvane {

class CRecentFileList {
public:
    CRecentFileList(int size, QString section = QStringLiteral("Recent File List"),
                    QString entry = QStringLiteral("File%1"));

    /// Moves (or adds) the file to the top; the oldest entry drops off a full list.
    void Add(const QString& fileName);
    void Remove(int index);
    int Size() const { return m_nSize; }
    int Count() const { return static_cast<int>(m_files.size()); }
    const QStringList& Files() const { return m_files; }
    /// Menu text of entry index: "&1 name".
    QString MenuText(int index) const;

    /// Reads the list from, and writes it to, the application's settings store.
    void ReadList();
    void WriteList() const;

private:
    int m_nSize;
    QString m_strSection;
    QString m_strEntryFormat;
    QStringList m_files;
};

} // namespace zorvane
