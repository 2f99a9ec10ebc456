#pragma once
// A modal form with the closing rules the program's dialogs were designed
// around:
// - the form closes once its result is set and no handler of the form is
//   running any more, so a result set during a long handler (a sweep that
//   keeps the window responsive) takes effect when that handler has ended;
// - a button bound with a modal result hands it to the form before its own
//   click handler runs;
// - the window's close box and QDialog's own Escape/reject path set Cancel;
// - the form sees every key before its controls (FormKeyDown).

#include "ui/uDialogs.h"

#include <QDialog>
#include <functional>

class QAbstractButton;

class TModalForm : public QDialog {
    Q_OBJECT
public:
    explicit TModalForm(QWidget* parent = nullptr);
    ~TModalForm() override;

    // Shows the form modally from a fresh result of mrNone and returns the
    // result it closed with.
    int ShowModal();
    int ModalResult() const { return m_modalResult; }
    void SetModalResult(int result);
    bool InModalLoop() const { return m_inModalLoop; }

    // The result a button hands to the form when it is pressed (mrNone: none).
    static int ButtonModalResult(const QAbstractButton* button);
    static void SetButtonModalResult(QAbstractButton* button, int result);

    // Marks a handler of the form as running for its lifetime.
    class Handler {
    public:
        explicit Handler(TModalForm* form);
        ~Handler();
        Handler(const Handler&) = delete;
        Handler& operator=(const Handler&) = delete;

    private:
        TModalForm* m_form;
    };

protected:
    // Connects a button's click: its modal result first, then the handler,
    // both as one handler of the form.
    void BindButton(QAbstractButton* button, std::function<void()> onClick);

    virtual void FormShow() {}
    virtual void FormKeyDown(int key, Qt::KeyboardModifiers shift);
    // Runs however the form ends, before it hides.
    virtual void FormClose() {}

    void showEvent(QShowEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

public slots:
    void reject() override;
    void accept() override;

private:
    void closeIfDue();

    int m_modalResult = mrNone;
    int m_handlerDepth = 0;
    bool m_inModalLoop = false;
    bool m_closing = false;
    // The key press being previewed: Qt offers one event to each widget up
    // the parent chain, and the form previews it only the first time.
    const QEvent* m_previewedKey = nullptr;
};
