#include "windows/uTerm.h"

#include "link/uCommand.h"
#include "ui/uDialogs.h"
#include "windows/uRtfWriter.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QFileInfo>
#include <QFontDatabase>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextDocumentLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSaveFile>
#include <QScreen>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextDocument>
#include <QVBoxLayout>
#include <QValidator>
#include <functional>

namespace {

// Whatever reaches the request line, typed, pasted or inserted, becomes
// capitals.
class TUpperCaseValidator : public QValidator {
public:
    using QValidator::QValidator;
    State validate(QString& input, int& pos) const override
    {
        const QString upper = input.toUpper();
        if (upper != input) {
            // A capital can be longer than its small letter ("ß" -> "SS").
            pos += int(upper.size() - input.size());
            pos = std::clamp(pos, 0, int(upper.size()));
            input = upper;
        }
        return Acceptable;
    }
};

// The log's layout for the terminal: document changes are gathered and
// handed to the plain-text layout once per pass of the event loop. An append
// then costs the document's own work only; the view lays out, scrolls and
// paints once for a whole burst of lines, and only the lines it shows.
class TLogLayout : public QPlainTextDocumentLayout {
public:
    explicit TLogLayout(QTextDocument* doc) : QPlainTextDocumentLayout(doc)
    {
        m_flush.setSingleShot(true);
        m_flush.setInterval(0);
        QObject::connect(&m_flush, &QTimer::timeout, this, [this] { flush(); });
    }
    // While no one shows the log, changes only gather: a hidden view would
    // otherwise lay out (and keep the layout of) every line appended alone.
    void setHeld(bool held)
    {
        m_held = held;
        if (!held && m_start >= 0 && !m_flush.isActive())
            m_flush.start();
    }
    // Runs after the layout has taken lines in.
    void setAfterFlush(std::function<void()> f) { m_afterFlush = std::move(f); }
    void flush()
    {
        if (m_start < 0)
            return;
        // Kept inside the text as it is now, whatever the document reported.
        const int length = document()->characterCount();
        const int from = std::min(m_start, length);
        const int removed = m_oldEnd - m_start;
        const int added = std::clamp(m_newEnd, from, length) - from;
        m_start = -1;
        QPlainTextDocumentLayout::documentChanged(from, removed, added);
        if (m_afterFlush)
            m_afterFlush();
    }

protected:
    void documentChanged(int from, int removed, int added) override
    {
        // One pending change covers them all: [m_start, m_oldEnd) of the text
        // as the layout last saw it became [m_start, m_newEnd) of the text now.
        const int end = from + removed; // in today's positions
        if (m_start < 0) {
            m_start = from;
            m_oldEnd = end;
            m_newEnd = from + added;
        } else {
            m_oldEnd += std::max(0, end - m_newEnd);
            m_newEnd = std::max(m_newEnd, end) + (added - removed);
            m_start = std::min(m_start, from);
        }
        // Only lines added wait; anything removed (the log cleared) reaches
        // the view at once, so that it never paints text that is gone.
        if (removed > 0)
            flush();
        else if (!m_held && !m_flush.isActive())
            m_flush.start();
    }

private:
    QTimer m_flush;
    std::function<void()> m_afterFlush;
    bool m_held = true;
    int m_start = -1;
    int m_oldEnd = 0;
    int m_newEnd = 0;
};

TLogLayout* logLayout()
{
    QTextDocument* log = TrafficLog();
    auto* layout = dynamic_cast<TLogLayout*>(log->documentLayout());
    if (!layout) {
        layout = new TLogLayout(log);
        log->setDocumentLayout(layout);
    }
    return layout;
}

constexpr int kClientWidth = 516;
constexpr int kClientHeight = 307;
constexpr int kMinWindowWidth = 353;
constexpr int kMinWindowHeight = 223;
constexpr int kCyrillicCharset = 204;

} // namespace

// ------------------------------------------------------------ save dialog

TLogSaveDialog::TLogSaveDialog(QWidget* parent) : QFileDialog(parent)
{
    setObjectName(QStringLiteral("SaveDialog1"));
    setWindowTitle(QStringLiteral("Сохранить как"));
    // The widget dialog on every platform, so that the checks in accept()
    // and the Russian captions apply everywhere.
    setOptions(QFileDialog::DontUseNativeDialog | QFileDialog::DontConfirmOverwrite);
    setAcceptMode(QFileDialog::AcceptSave);
    setFileMode(QFileDialog::AnyFile);
    setDefaultSuffix(QStringLiteral("txt"));
    setNameFilter(QStringLiteral("Текстовые файлы (*.txt)"));
    setLabelText(QFileDialog::LookIn, QStringLiteral("Папка:"));
    setLabelText(QFileDialog::FileName, QStringLiteral("Имя файла:"));
    setLabelText(QFileDialog::FileType, QStringLiteral("Тип файла:"));
    setLabelText(QFileDialog::Accept, QStringLiteral("Сохранить"));
    setLabelText(QFileDialog::Reject, QStringLiteral("Отмена"));
    setSizeGripEnabled(true);
}

void TLogSaveDialog::accept()
{
    const QStringList files = selectedFiles();
    if (files.isEmpty())
        return;
    const QFileInfo info(files.first());
    // A folder typed into the name field is opened, as the dialog always does.
    if (info.isDir()) {
        QFileDialog::accept();
        return;
    }
    if (!info.absoluteDir().exists()) {
        ShowMessageDialog(
            QStringLiteral("Путь \"%1\" не существует.\r\nПроверьте правильность пути.")
                .arg(QDir::toNativeSeparators(info.absolutePath())),
            mtWarning, Btn(mbOK), {QStringLiteral("OK")});
        return;
    }
    if (info.exists() &&
        ShowMessageDialog(
            QStringLiteral("Файл \"%1\" уже существует.\r\nЗаменить его?").arg(info.fileName()),
            mtWarning, Btn(mbYes) | Btn(mbNo),
            {QStringLiteral("Да"), QStringLiteral("Нет")}) != mrYes)
        return;
    QFileDialog::accept();
}

// ------------------------------------------------------------ the window

TfTerm::TfTerm(QWidget* parent) : QMainWindow(parent, Qt::Window | Qt::WindowStaysOnTopHint)
{
    setObjectName(QStringLiteral("fTerm"));
    setWindowTitle(QStringLiteral("Терминал"));

    N1 = menuBar()->addMenu(QStringLiteral("Файл"));
    N1->setObjectName(QStringLiteral("N1"));
    N2 = N1->addAction(QStringLiteral("Сохранить"), this, &TfTerm::N2Click);
    N2->setObjectName(QStringLiteral("N2"));
    N2->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_S));
    N5 = N1->addAction(QStringLiteral("Очистить"), this, &TfTerm::N5Click);
    N5->setObjectName(QStringLiteral("N5"));
    N1->addSeparator();
    N4 = N1->addAction(QStringLiteral("Закрыть"), this, &TfTerm::N4Click);
    N4->setObjectName(QStringLiteral("N4"));

    auto* client = new QWidget(this);
    client->setObjectName(QStringLiteral("ClientArea"));
    auto* v = new QVBoxLayout(client);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);

    // A plain-text view over the shared log: its layout works per block, so
    // an append costs the same at any length of the log, while the blocks
    // keep their bold or regular character formats.
    QTextDocument* log = TrafficLog();
    logLayout();
    RichEdit1 = new QPlainTextEdit(client);
    RichEdit1->setObjectName(QStringLiteral("RichEdit1"));
    RichEdit1->setDocument(log);
    RichEdit1->setReadOnly(true);
    RichEdit1->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    RichEdit1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    RichEdit1->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    // Breaking only between words makes a long run without blanks from the
    // device cost time in the square of its length; any point will do.
    RichEdit1->setWordWrapMode(QTextOption::WrapAnywhere);
    RichEdit1->setUndoRedoEnabled(false);
    RichEdit1->setAccessibleName(QStringLiteral("Журнал обмена"));
    keepCaretOnAppend();
    // The selection stays as visible without the focus as with it.
    QPalette pal = RichEdit1->palette();
    pal.setBrush(QPalette::Inactive, QPalette::Highlight,
                 pal.brush(QPalette::Active, QPalette::Highlight));
    pal.setBrush(QPalette::Inactive, QPalette::HighlightedText,
                 pal.brush(QPalette::Active, QPalette::HighlightedText));
    RichEdit1->setPalette(pal);
    v->addWidget(RichEdit1, 1);

    PopupMenu1 = new QMenu(this);
    PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
    N6 = PopupMenu1->addAction(QStringLiteral("Копировать"), this, &TfTerm::N6Click);
    N6->setObjectName(QStringLiteral("N6"));
    N7 = PopupMenu1->addAction(QStringLiteral("Вставить в строку запроса"), this, &TfTerm::N7Click);
    N7->setObjectName(QStringLiteral("N7"));
    PopupMenu1->addSeparator();
    N11 = PopupMenu1->addAction(QStringLiteral("Выделить все"), this, &TfTerm::N11Click);
    N11->setObjectName(QStringLiteral("N11"));
    RichEdit1->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(RichEdit1, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        PopupMenu1->popup(RichEdit1->viewport()->mapToGlobal(at));
    });

    Panel1 = new QWidget(client);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setFixedHeight(72);
    auto* g = new QGridLayout(Panel1);
    g->setContentsMargins(8, 5, 8, 5);
    g->setHorizontalSpacing(8);
    g->setVerticalSpacing(3);
    Label1 = new QLabel(QStringLiteral("Произвольный запрос"), Panel1);
    Label1->setObjectName(QStringLiteral("Label1"));
    Edit1 = new QLineEdit(Panel1);
    Edit1->setObjectName(QStringLiteral("Edit1"));
    Edit1->setValidator(new TUpperCaseValidator(Edit1));
    Edit1->installEventFilter(this);
    Label1->setBuddy(Edit1);
    bbSend = new QPushButton(QStringLiteral("Передать"), Panel1);
    bbSend->setObjectName(QStringLiteral("bbSend"));
    bbSend->setFixedWidth(75);
    bbSend->setAutoDefault(false);
    connect(bbSend, &QPushButton::clicked, this, &TfTerm::bbSendClick);
    CheckBox1 = new QCheckBox(QStringLiteral("Прямая передача"), Panel1);
    CheckBox1->setObjectName(QStringLiteral("CheckBox1"));
    CheckBox1->setChecked(false);
    g->addWidget(Label1, 0, 0, 1, 2);
    g->addWidget(Edit1, 1, 0);
    g->addWidget(bbSend, 1, 1);
    g->addWidget(CheckBox1, 2, 0, 1, 2);
    v->addWidget(Panel1);

    setCentralWidget(client);
    // The size is that of the client area, below the menu bar.
    resize(kClientWidth, kClientHeight + menuBar()->sizeHint().height());

    // Appending moves the caret to the end: once per pass of the event loop,
    // when the view's layout has taken the new lines in.
    logLayout()->setAfterFlush([this] { showLogEnd(); });

    FormCreate();
}

TfTerm::~TfTerm()
{
    // The log and its layout stay for the rest of the run.
    logLayout()->setAfterFlush(nullptr);
    logLayout()->setHeld(true);
}

void TfTerm::FormCreate()
{
    // The text is Unicode already; what the Cyrillic character set asks of
    // us is a font that has the letters, and saved files that declare it.
    m_charset = kCyrillicCharset;
    QFont f = RichEdit1->font();
    const QString family = QFontInfo(f).family();
    if (!QFontDatabase::writingSystems(family).contains(QFontDatabase::Cyrillic)) {
        const QStringList cyrillic = QFontDatabase::families(QFontDatabase::Cyrillic);
        if (!cyrillic.isEmpty())
            f.setFamilies({cyrillic.first()});
    }
    RichEdit1->setFont(f);
}

void TfTerm::showLogEnd()
{
    // Hidden, the caret goes to the end when the window is shown.
    if (!isVisible())
        return;
    QTextCursor c = RichEdit1->textCursor();
    c.movePosition(QTextCursor::End);
    RichEdit1->setTextCursor(c);
    keepCaretOnAppend();
    RichEdit1->ensureCursorVisible();
}

void TfTerm::keepCaretOnAppend()
{
    // The view measures the caret's line whenever the caret moves; a caret
    // carried along by every append would have each new line laid out (and
    // its layout kept) even while nobody looks. It goes to the end once per
    // pass of the event loop instead.
    QTextCursor c = RichEdit1->textCursor();
    if (!c.keepPositionOnInsert()) {
        c.setKeepPositionOnInsert(true);
        RichEdit1->setTextCursor(c);
    }
}

void TfTerm::bbSendClick()
{
    const QString line =
        CheckBox1->isChecked() ? QStringLiteral("SEND ") + Edit1->text() : Edit1->text();
    SendCommand(line, ckRaw, 0, false);
}

bool TfTerm::Edit1KeyDown(int key, Qt::KeyboardModifiers)
{
    switch (key) {
    case Qt::Key_Return:
    case Qt::Key_Enter: bbSendClick(); return true;
    case Qt::Key_Escape: Edit1->clear(); return true;
    default: return false;
    }
}

bool TfTerm::eventFilter(QObject* watched, QEvent* e)
{
    if (watched == Edit1 && e->type() == QEvent::KeyPress) {
        auto* ke = static_cast<QKeyEvent*>(e);
        if (Edit1KeyDown(ke->key(), ke->modifiers()))
            return true;
    }
    return QMainWindow::eventFilter(watched, e);
}

bool TfTerm::SaveLogFile(const QString& path) const
{
    QSaveFile file(path);
    file.setDirectWriteFallback(false);
    // Unbuffered: a write error that only came out when a buffer was flushed
    // inside commit() would not stop the commit, and the cut file would
    // replace the old one. The writer gathers its output in large chunks.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return false;
    const QFont f = RichEdit1->font();
    TRtfFont font;
    font.family = QFontInfo(f).family();
    font.pointSize = QFontInfo(f).pointSizeF();
    font.charset = m_charset;
    if (!WriteRtf(*TrafficLog(), font, file) || file.error() != QFileDevice::NoError) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

void TfTerm::N2Click()
{
    if (!SaveDialog1)
        SaveDialog1 = new TLogSaveDialog(this);
    if (SaveDialog1->exec() != QDialog::Accepted)
        return;
    const QStringList files = SaveDialog1->selectedFiles();
    if (!files.isEmpty() && SaveLogFile(files.first()))
        ShowInfo(QStringLiteral("Лог-файл сохранен"));
    else
        ShowWarning(QStringLiteral("Ошибка при сохранении лог-файла"));
}

void TfTerm::N5Click() { TrafficLog()->clear(); }

void TfTerm::N4Click() { close(); }

void TfTerm::N6Click() { RichEdit1->copy(); }

void TfTerm::N7Click()
{
    // The view reports a line break inside a selection as U+2029; the rule
    // below is written for CR and LF.
    QString text = RichEdit1->textCursor().selectedText();
    text.replace(QChar::ParagraphSeparator, QStringLiteral("\r\n"));
    text.replace(QChar::LineSeparator, QStringLiteral("\r\n"));
    qsizetype cut = text.indexOf(QLatin1Char('\r'));
    if (cut >= 0)
        text.truncate(cut);
    cut = text.indexOf(QLatin1Char('\n'));
    if (cut >= 0)
        text.truncate(cut);
    if (text.isEmpty())
        return;

    // At the caret, which is the start of a selection; the selected part is
    // kept and ends up behind the new text.
    const int at = Edit1->hasSelectedText() ? Edit1->selectionStart() : Edit1->cursorPosition();
    const int before = int(Edit1->text().size());
    Edit1->deselect();
    Edit1->setCursorPosition(at);
    Edit1->insert(text);
    const int inserted = int(Edit1->text().size()) - before;
    Edit1->setFocus(Qt::OtherFocusReason);
    Edit1->setSelection(at, inserted);
}

void TfTerm::N11Click() { RichEdit1->selectAll(); }

void TfTerm::showEvent(QShowEvent* e)
{
    if (!m_placed) {
        m_placed = true;
        // Centred on the screen the first time; afterwards where it was left.
        if (const QScreen* s = screen()) {
            QRect g = frameGeometry();
            g.moveCenter(s->availableGeometry().center());
            move(g.topLeft());
        }
    }
    QMainWindow::showEvent(e);
    logLayout()->setHeld(false);
    logLayout()->flush();
    // The smallest size is that of the whole window, frame included.
    const QSize frame = frameGeometry().size() - geometry().size();
    setMinimumSize(std::max(1, kMinWindowWidth - frame.width()),
                   std::max(1, kMinWindowHeight - frame.height()));
    showLogEnd();
}

void TfTerm::hideEvent(QHideEvent* e)
{
    logLayout()->setHeld(true);
    QMainWindow::hideEvent(e);
}

void TfTerm::closeEvent(QCloseEvent* e)
{
    // Closing only hides: the log and the request line stay for next time.
    e->accept();
    hide();
}
