#pragma once
// Traffic terminal: the log of the whole conversation and free requests.

#include <QFileDialog>
#include <QMainWindow>
#include <QTimer>

#include "windows/uLogView.h"

class QAction;
class QCheckBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class QSettings;

// The save dialog: refuses a file in a folder that does not exist and asks
// before replacing a file, in the program's own boxes.
class TLogSaveDialog : public QFileDialog {
    Q_OBJECT
public:
    explicit TLogSaveDialog(QWidget* parent = nullptr);
    // Starts in the folder given (the one used last for this kind of file),
    // else in the documents folder, else at home: never in the program's
    // working folder.
    void StartIn(const QString& lastFolder);
    void accept() override;
};

class TfTerm : public QMainWindow {
    Q_OBJECT
public:
    explicit TfTerm(QWidget* parent = nullptr);
    ~TfTerm() override;

    QMenu* N1;               // "Файл"
    QAction* N2;             // "Сохранить"
    QAction* N5;             // "Очистить"
    QAction* N4;             // "Закрыть"
    QAction* nOpenLogFolder; // "Открыть папку журналов"
    QMenu* nView;            // "Вид"
    QAction* nTimes;         // "Время"
    QAction* nHex;           // "HEX"
    QAction* nFind;          // "Найти…", Ctrl+F
    QAction* nFindNext;      // F3
    QAction* nFindPrevious;  // Shift+F3
    QMenu* nLines;           // "Строк в окне": the scroll-back bound
    TLogView* RichEdit1;
    QMenu* PopupMenu1;
    QAction* N6;  // "Копировать"
    QAction* N7;  // "Вставить в строку запроса"
    QAction* N11; // "Выделить все"
    QWidget* Panel1;
    QLabel* Label1;
    QLineEdit* Edit1;
    QPushButton* bbSend;
    QCheckBox* CheckBox1;
    QWidget* pFind; // the search bar, shown by Ctrl+F
    QLineEdit* eFind;
    QPushButton* bbFindPrevious;
    QPushButton* bbFindNext;
    QLabel* lStatus;                       // port path, line settings, open or closed
    TLogSaveDialog* SaveDialog1 = nullptr; // made at the first save

    static constexpr int kHistorySize = 100;
    // The request line holds what the port sends in this time, and never
    // less than kMinRequestLength characters.
    static constexpr int kRequestSeconds = 5;
    static constexpr int kMinRequestLength = 80;
    static const int kLineChoices[3];

    void FormCreate();
    void bbSendClick();
    // Returns true when it took the key.
    bool Edit1KeyDown(int key, Qt::KeyboardModifiers shift);
    void N2Click();
    void N5Click();
    void N4Click();
    void N6Click();
    void N7Click();
    void N11Click();
    void OpenLogFolder();
    // Search in the log from the caret, wrapping around; false when the text
    // is nowhere in it.
    bool FindInLog(bool backward);
    void ShowFind();
    void HideFind();
    void UpdateStatus();
    // Requests sent, oldest first (at most kHistorySize; kept across runs).
    QStringList History() const { return m_history; }

    // Character set that the log's font and its saved files declare.
    int LogCharset() const { return m_charset; }
    enum class TLogFormat { Rtf, PlainWithTimes };
    // Writes the whole log to path (rich text, or plain text with times); an
    // existing file is only replaced once the new one is complete. The window
    // keeps answering while the file is written. False on any failure.
    bool SaveLogFile(const QString& path, TLogFormat format = TLogFormat::Rtf);

protected:
    bool eventFilter(QObject* watched, QEvent* e) override;
    void showEvent(QShowEvent* e) override;
    void hideEvent(QHideEvent* e) override;
    void closeEvent(QCloseEvent* e) override;

private:
    void showLogEnd();
    void keepCaretOnAppend();
    void recall(int step);
    void remember(const QString& request);
    void insertUpper(const QString& text);
    void setMaximumLines(int lines);
    QStringList m_history;
    qsizetype m_historyAt = 0; // m_history.size(): past the newest, at the draft
    QString m_draft;
    QTimer m_statusTimer;
    int m_charset = 1; // default until FormCreate
    bool m_saving = false;
    bool m_placed = false;
};
