/*
 * Keeps a bounded list of file paths, newest first, and copies it to and from numbered settings
 * entries. Paths are brought to one spelling in Add, so a file reached by two routes takes one
 * place. ReadList and WriteList go through the application object and do nothing without one; Add
 * and Remove change memory alone until WriteList is called.
 */
#include "shell/framework/recent_files.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <algorithm>

#include "shell/framework/win_app.h"

namespace zorvane {

namespace {
QString Canonical(const QString& fileName) {
    const QFileInfo info(fileName);
    const QString canonical = info.canonicalFilePath();
    // canonicalFilePath is empty for a file that does not exist; its absolute path is used then.
    return QDir::cleanPath(canonical.isEmpty() ? info.absoluteFilePath() : canonical);
}
} // namespace

CRecentFileList::CRecentFileList(int size, QString section, QString entry)
    : m_nSize(std::clamp(size, 0, 16)), m_strSection(std::move(section)),
      m_strEntryFormat(std::move(entry)) {}

void CRecentFileList::Add(const QString& fileName) {
    if (m_nSize == 0 || fileName.isEmpty()) {
        return;
    }
    const QString path = Canonical(fileName);
    // Taking the path out first keeps it unique: adding B to A, B, C gives B, A, C.
    m_files.removeAll(path);
    m_files.prepend(path);
    while (m_files.size() > m_nSize) {
        m_files.removeLast();
    }
}

void CRecentFileList::Remove(int index) {
    if (index >= 0 && index < Count()) {
        m_files.removeAt(index);
    }
}

QString CRecentFileList::MenuText(int index) const {
    if (index < 0 || index >= Count()) {
        return {};
    }
    QString name = QDir::toNativeSeparators(m_files.at(index));
    // A single & would mark a shortcut key, so one in the name is doubled.
    name.replace(QLatin1Char('&'), QStringLiteral("&&"));
    return QStringLiteral("&%1 %2").arg(index + 1).arg(name);
}

void CRecentFileList::ReadList() {
    m_files.clear();
    CWinApp* app = AfxGetApp();
    if (app == nullptr) {
        return;
    }
    auto settings = app->Settings();
    settings->beginGroup(m_strSection);
    for (int i = 0; i < m_nSize; ++i) {
        const QString file = settings->value(m_strEntryFormat.arg(i + 1)).toString();
        if (!file.isEmpty() && !m_files.contains(file)) {
            m_files.append(file);
        }
    }
    settings->endGroup();
}

void CRecentFileList::WriteList() const {
    CWinApp* app = AfxGetApp();
    if (app == nullptr) {
        return;
    }
    auto settings = app->Settings();
    settings->beginGroup(m_strSection);
    for (int i = 0; i < m_nSize; ++i) {
        const QString key = m_strEntryFormat.arg(i + 1);
        if (i < Count()) {
            settings->setValue(key, m_files.at(i));
        } else {
            // Clears the unused places, or files dropped from the list would return at the next
            // ReadList.
            settings->remove(key);
        }
    }
    settings->endGroup();
}

} // namespace zorvane
