#pragma once
// Watches for modal boxes and dialogs while a test runs (also inside other
// modal loops), records each one and answers it after a chosen delay.

#include <QList>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QTimer>
#include <functional>

class QWidget;

struct BoxRecord {
    QString icon; // "warning", "information", "error", "question", "none", or "" (a dialog)
    QString caption;
    QString text; // as given by the program, CR LF included
    QStringList buttons;
    QString objectName; // of a dialog that is not a message box
    qint64 atMs = 0;    // since the watcher started
};

class BoxWatcher : public QObject {
    Q_OBJECT
public:
    using Action = std::function<void(QWidget*)>;

    BoxWatcher();
    ~BoxWatcher() override;

    // The next box seen gets this action after delayMs. Without a plan a
    // message box is answered with its first button, a dialog is rejected.
    void plan(Action action, int delayMs = 0);
    void planClick(const QString& buttonText, int delayMs = 0);
    void setDefaultDelay(int ms) { m_defaultDelay = ms; }

    // Waits (processing events) until at least n boxes were seen.
    bool waitForBoxes(int n, int timeoutMs = 5000);

    QList<BoxRecord> boxes;
    QStringList texts() const;

    // Clicks a button of a box or dialog by its text.
    static bool clickButton(QWidget* w, const QString& text);

private:
    void poll();
    QTimer m_timer;
    QList<QPointer<QWidget>> m_open;
    QList<QPair<Action, int>> m_plan;
    int m_defaultDelay = 0;
    qint64 m_started = 0;
};
