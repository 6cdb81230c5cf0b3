// The real application object in a test: started as main() starts it, taken down as the
// framework's Run() does.
#pragma once

#include <QStringList>
#include <memory>

namespace zorvane {
class CZorvaneApp;
class CMainFrame;
} // namespace zorvane

namespace zorvane::test {

/// The program started with these arguments after its name, and taken down at the end.
class RunningApp {
public:
    explicit RunningApp(const QStringList& arguments = {});
    ~RunningApp();
    RunningApp(const RunningApp&) = delete;
    RunningApp& operator=(const RunningApp&) = delete;

    /// What InitInstance returned.
    int Started() const { return m_nStarted; }
    CZorvaneApp& App() { return *m_app; }
    /// The main frame, or nullptr.
    CMainFrame* Frame() const;

private:
    std::unique_ptr<CZorvaneApp> m_app;
    int m_nStarted = 0;
};

} // namespace zorvane::test
