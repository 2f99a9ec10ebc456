#pragma once
// Traffic terminal: the log of the whole conversation and free requests.

#include <QFileDialog>
#include <QMainWindow>
#include <QTimer>

class QAction;
class QCheckBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPlainTextEdit;
class QPushButton;

// The save dialog: refuses a file in a folder that does not exist and asks
// before replacing a file, in the program's own boxes.
class TLogSaveDialog : public QFileDialog {
    Q_OBJECT
public:
    explicit TLogSaveDialog(QWidget* parent = nullptr);
    void accept() override;
};

class TfTerm : public QMainWindow {
    Q_OBJECT
public:
    explicit TfTerm(QWidget* parent = nullptr);
    ~TfTerm() override;

    QMenu* N1;   // "Файл"
    QAction* N2; // "Сохранить"
    QAction* N5; // "Очистить"
    QAction* N4; // "Закрыть"
    QPlainTextEdit* RichEdit1;
    QMenu* PopupMenu1;
    QAction* N6;  // "Копировать"
    QAction* N7;  // "Вставить в строку запроса"
    QAction* N11; // "Выделить все"
    QWidget* Panel1;
    QLabel* Label1;
    QLineEdit* Edit1;
    QPushButton* bbSend;
    QCheckBox* CheckBox1;
    TLogSaveDialog* SaveDialog1 = nullptr; // made at the first save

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

    // Character set that the log's font and its saved files declare.
    int LogCharset() const { return m_charset; }
    // Writes the whole log to path as rich text; an existing file is only
    // replaced once the new one is complete. False on any failure.
    bool SaveLogFile(const QString& path) const;

protected:
    bool eventFilter(QObject* watched, QEvent* e) override;
    void showEvent(QShowEvent* e) override;
    void hideEvent(QHideEvent* e) override;
    void closeEvent(QCloseEvent* e) override;

private:
    void showLogEnd();
    void keepCaretOnAppend();
    int m_charset = 1; // default until FormCreate
    bool m_placed = false;
};
