#include "windows/uTerm.h"

#include "app/Unit1.h"
#include "link/uCommand.h"
#include "link/uSessionLog.h"
#include "link/uTrafficLog.h"
#include "platform/CPort.h"
#include "platform/uNetPort.h"
#include "ui/uDialogs.h"
#include "windows/uLogView.h"
#include "windows/uRtfWriter.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QCloseEvent>
#include <QDateTime>
#include <QDesktopServices>
#include <QElapsedTimer>
#include <QEventLoop>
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
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QSaveFile>
#include <QScopeGuard>
#include <QScreen>
#include <QScrollBar>
#include <QSettings>
#include <QStandardPaths>
#include <QStatusBar>
#include <QTextBlock>
#include <QTextDocument>
#include <QThread>
#include <QToolTip>
#include <QUrl>
#include <QVBoxLayout>
#include <QValidator>
#include <functional>
#include <memory>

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
// handed to the plain-text layout at most 25 times a second. An append then
// costs the document's own work only; the view lays out, scrolls and paints
// once for a whole burst of lines, and only the lines it shows.
class TLogLayout : public QPlainTextDocumentLayout {
public:
    static constexpr int kFlushMs = 40;

    explicit TLogLayout(QTextDocument* doc) : QPlainTextDocumentLayout(doc)
    {
        m_flush.setSingleShot(true);
        m_flush.setTimerType(Qt::CoarseTimer);
        QObject::connect(&m_flush, &QTimer::timeout, this, [this] { flush(); });
    }
    // While no one shows the log, changes only gather: a hidden view would
    // otherwise lay out (and keep the layout of) every line appended alone.
    void setHeld(bool held)
    {
        m_held = held;
        if (!held)
            schedule();
    }
    // Runs after the layout has taken lines in.
    void setAfterFlush(std::function<void()> f) { m_afterFlush = std::move(f); }
    void flush()
    {
        m_flush.stop();
        if (m_start < 0)
            return;
        m_sinceFlush.start();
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
        const int end = from + removed; // in the positions of the text before
        if (removed > 0 && m_start >= 0 && end <= m_start) {
            // The oldest lines trimmed in front of lines still waiting: the
            // removal goes to the view at once, so that it never paints text
            // that is gone, and the waiting lines move up with the text.
            const int shift = added - removed;
            m_start += shift;
            m_oldEnd += shift;
            m_newEnd += shift;
            QPlainTextDocumentLayout::documentChanged(from, removed, added);
            return;
        }
        // One pending change covers them all: [m_start, m_oldEnd) of the text
        // as the layout last saw it became [m_start, m_newEnd) of the text now.
        if (m_start < 0) {
            m_start = from;
            m_oldEnd = end;
            m_newEnd = from + added;
        } else {
            m_oldEnd += std::max(0, end - m_newEnd);
            m_newEnd = std::max(m_newEnd, end) + (added - removed);
            m_start = std::min(m_start, from);
        }
        if (removed > 0)
            flush();
        else
            schedule();
    }

private:
    void schedule()
    {
        if (m_held || m_start < 0 || m_flush.isActive())
            return;
        const qint64 since = m_sinceFlush.isValid() ? m_sinceFlush.elapsed() : kFlushMs;
        m_flush.start(int(std::clamp<qint64>(kFlushMs - since, 0, kFlushMs)));
    }

    QTimer m_flush;
    QElapsedTimer m_sinceFlush;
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

// The terminal's own settings (request history, view options), in the
// program's settings folder beside, not inside, the port's store.
class TTermSettings : public QSettings {
public:
    TTermSettings()
        : QSettings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("RFLinkSetup"),
                    QStringLiteral("terminal"))
    {
    }
};

QString lineSettingsText(const TComPort& port)
{
    static const char parity[] = {'N', 'O', 'E', 'M', 'S'};
    static const char* const stop[] = {"1", "1.5", "2"};
    return QStringLiteral("%1 %2%3%4")
        .arg(BaudRateToInt(port.BaudRate, port.CustomBaudRate))
        .arg(5 + int(port.DataBits))
        .arg(QLatin1Char(parity[std::min<int>(port.Parity.Bits, 4)]))
        .arg(QLatin1String(stop[std::min<int>(port.StopBits, 2)]));
}

// The longest request: what the line sends in a few seconds at its settings
// (a start bit, the data bits, parity, the stop bits per character), so that
// a pasted text cannot hold the port for minutes.
int requestBound(const TComPort& port)
{
    const int rate = std::max(1, BaudRateToInt(port.BaudRate, port.CustomBaudRate));
    const double stop = port.StopBits == sbOneStopBit     ? 1
                        : port.StopBits == sbOne5StopBits ? 1.5
                                                          : 2;
    const double bits = 1 + 5 + int(port.DataBits) + (port.Parity.Bits != prNone ? 1 : 0) + stop;
    return std::max(TfTerm::kMinRequestLength, int(rate / bits * TfTerm::kRequestSeconds));
}

} // namespace

const int TfTerm::kLineChoices[3] = {10000, TTrafficLog::kDefaultMaximumLines, 1000000};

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
    // The first is the rich text under ".txt" that the program has always
    // saved; each filter brings its own extension.
    setNameFilters({QStringLiteral("Текстовые файлы (*.txt)"), QStringLiteral("Файлы RTF (*.rtf)"),
                    QStringLiteral("Текст с временем (*.txt)")});
    connect(this, &QFileDialog::filterSelected, this, [this](const QString& filter) {
        setDefaultSuffix(filter.contains(QLatin1String("*.rtf")) ? QStringLiteral("rtf")
                                                                 : QStringLiteral("txt"));
    });
    setLabelText(QFileDialog::LookIn, QStringLiteral("Папка:"));
    setLabelText(QFileDialog::FileName, QStringLiteral("Имя файла:"));
    setLabelText(QFileDialog::FileType, QStringLiteral("Тип файла:"));
    setLabelText(QFileDialog::Accept, QStringLiteral("Сохранить"));
    setLabelText(QFileDialog::Reject, QStringLiteral("Отмена"));
    setSizeGripEnabled(true);
}

void TLogSaveDialog::StartIn(const QString& lastFolder)
{
    // The documents folder may be named where it was never made; then home.
    for (const QString& folder :
         {lastFolder, QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation),
          QDir::homePath()}) {
        if (!folder.isEmpty() && QDir(folder).exists()) {
            setDirectory(folder);
            return;
        }
    }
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
    nOpenLogFolder =
        N1->addAction(QStringLiteral("Открыть папку журналов"), this, &TfTerm::OpenLogFolder);
    nOpenLogFolder->setObjectName(QStringLiteral("nOpenLogFolder"));
    N1->addSeparator();
    N4 = N1->addAction(QStringLiteral("Закрыть"), this, &TfTerm::N4Click);
    N4->setObjectName(QStringLiteral("N4"));

    const TTermSettings settings;
    nView = menuBar()->addMenu(QStringLiteral("Вид"));
    nView->setObjectName(QStringLiteral("nView"));
    nTimes = nView->addAction(QStringLiteral("Время"));
    nTimes->setObjectName(QStringLiteral("nTimes"));
    nTimes->setCheckable(true);
    nHex = nView->addAction(QStringLiteral("HEX"));
    nHex->setObjectName(QStringLiteral("nHex"));
    nHex->setCheckable(true);
    nView->addSeparator();
    nFind = nView->addAction(QStringLiteral("Найти…"), this, &TfTerm::ShowFind);
    nFind->setObjectName(QStringLiteral("nFind"));
    nFind->setShortcut(QKeySequence::Find);
    nFindNext = nView->addAction(QStringLiteral("Найти далее"), this, [this] { FindInLog(false); });
    nFindNext->setObjectName(QStringLiteral("nFindNext"));
    nFindNext->setShortcut(QKeySequence::FindNext);
    nFindPrevious =
        nView->addAction(QStringLiteral("Найти ранее"), this, [this] { FindInLog(true); });
    nFindPrevious->setObjectName(QStringLiteral("nFindPrevious"));
    nFindPrevious->setShortcut(QKeySequence::FindPrevious);
    nView->addSeparator();
    nLines = nView->addMenu(QStringLiteral("Строк в окне"));
    nLines->setObjectName(QStringLiteral("nLines"));
    auto* lineGroup = new QActionGroup(this);
    // Only a choice of the menu is taken from the settings file; anything else
    // there (edited by hand, say "0") leaves the default.
    int lines = settings.value(QStringLiteral("maximumLines")).toInt();
    if (std::find(std::begin(kLineChoices), std::end(kLineChoices), lines) ==
        std::end(kLineChoices))
        lines = TTrafficLog::kDefaultMaximumLines;
    for (const int n : kLineChoices) {
        QAction* a = nLines->addAction(QLocale(QLocale::Russian).toString(n));
        a->setObjectName(QStringLiteral("nLines%1").arg(n));
        a->setCheckable(true);
        a->setChecked(n == lines);
        lineGroup->addAction(a);
        connect(a, &QAction::triggered, this, [this, n] { setMaximumLines(n); });
    }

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
    RichEdit1 = new TLogView(client);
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

    pFind = new QWidget(client);
    pFind->setObjectName(QStringLiteral("pFind"));
    auto* fl = new QHBoxLayout(pFind);
    fl->setContentsMargins(8, 3, 8, 0);
    auto* findLabel = new QLabel(QStringLiteral("Найти:"), pFind);
    eFind = new QLineEdit(pFind);
    eFind->setObjectName(QStringLiteral("eFind"));
    eFind->setAccessibleName(QStringLiteral("Текст для поиска в журнале"));
    eFind->installEventFilter(this);
    findLabel->setBuddy(eFind);
    bbFindPrevious = new QPushButton(QStringLiteral("Назад"), pFind);
    bbFindPrevious->setObjectName(QStringLiteral("bbFindPrevious"));
    bbFindPrevious->setAutoDefault(false);
    connect(bbFindPrevious, &QPushButton::clicked, this, [this] { FindInLog(true); });
    bbFindNext = new QPushButton(QStringLiteral("Далее"), pFind);
    bbFindNext->setObjectName(QStringLiteral("bbFindNext"));
    bbFindNext->setAutoDefault(false);
    connect(bbFindNext, &QPushButton::clicked, this, [this] { FindInLog(false); });
    fl->addWidget(findLabel);
    fl->addWidget(eFind, 1);
    fl->addWidget(bbFindPrevious);
    fl->addWidget(bbFindNext);
    pFind->hide();
    v->addWidget(pFind);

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
    // Said beside the line when the text reaches the bound (typed or pasted
    // beyond it): the status line's left part is taken by the port's facts.
    connect(Edit1, &QLineEdit::textChanged, this, [this](const QString& text) {
        if (text.size() >= Edit1->maxLength() && !Edit1->toolTip().isEmpty())
            QToolTip::showText(Edit1->mapToGlobal(QPoint(0, Edit1->height())), Edit1->toolTip(),
                               Edit1);
    });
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
    lStatus = new QLabel(this);
    lStatus->setObjectName(QStringLiteral("lStatus"));
    lStatus->setTextFormat(Qt::PlainText);
    statusBar()->addPermanentWidget(lStatus, 1);
    statusBar()->setSizeGripEnabled(true);
    m_statusTimer.setInterval(500);
    connect(&m_statusTimer, &QTimer::timeout, this, &TfTerm::UpdateStatus);
    // The size is that of the client area, between the menu bar and the status line.
    resize(kClientWidth,
           kClientHeight + menuBar()->sizeHint().height() + statusBar()->sizeHint().height());

    nTimes->setChecked(settings.value(QStringLiteral("showTimes"), false).toBool());
    nHex->setChecked(settings.value(QStringLiteral("showHex"), false).toBool());
    RichEdit1->setShowTimes(nTimes->isChecked());
    RichEdit1->setShowHex(nHex->isChecked());
    connect(nTimes, &QAction::toggled, this, [this](bool on) {
        RichEdit1->setShowTimes(on);
        TTermSettings().setValue(QStringLiteral("showTimes"), on);
    });
    connect(nHex, &QAction::toggled, this, [this](bool on) {
        RichEdit1->setShowHex(on);
        TTermSettings().setValue(QStringLiteral("showHex"), on);
    });
    m_history = settings.value(QStringLiteral("history")).toStringList();
    if (m_history.size() > kHistorySize)
        m_history = m_history.mid(m_history.size() - kHistorySize);
    m_historyAt = m_history.size();
    TTrafficLog::instance().setMaximumLines(lines);
    // Typed and pasted text is put in as capitals, which keeps the line's
    // undo history; the validator only catches what comes in other ways.
    Edit1->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(Edit1, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        QMenu* menu = Edit1->createStandardContextMenu();
        menu->setAttribute(Qt::WA_DeleteOnClose);
        if (auto* paste = menu->findChild<QAction*>(QStringLiteral("edit-paste"))) {
            disconnect(paste, &QAction::triggered, nullptr, nullptr);
            connect(paste, &QAction::triggered, this,
                    [this] { insertUpper(QGuiApplication::clipboard()->text()); });
        }
        menu->popup(Edit1->mapToGlobal(at));
    });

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
    // Hidden, the caret goes to the end when the window is shown; while the
    // search bar is open the view holds still at what was found.
    if (!isVisible() || pFind->isVisible())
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
    remember(Edit1->text());
    SendCommand(line, ckRaw, 0, false);
}

void TfTerm::remember(const QString& request)
{
    m_draft.clear();
    if (!request.isEmpty() && (m_history.isEmpty() || m_history.last() != request)) {
        m_history.removeAll(request);
        m_history.append(request);
        while (m_history.size() > kHistorySize)
            m_history.removeFirst();
        TTermSettings().setValue(QStringLiteral("history"), m_history);
    }
    m_historyAt = m_history.size();
}

void TfTerm::recall(int step)
{
    const qsizetype to = std::clamp<qsizetype>(m_historyAt + step, 0, m_history.size());
    if (to == m_historyAt)
        return;
    if (m_historyAt == m_history.size())
        m_draft = Edit1->text();
    m_historyAt = to;
    // Put in as an edit, so that Undo brings back what was there.
    Edit1->selectAll();
    Edit1->insert(to == m_history.size() ? m_draft : m_history[to]);
}

void TfTerm::insertUpper(const QString& text)
{
    QString t = text.toUpper();
    // The request is one line: a pasted text keeps its first.
    const qsizetype cut = t.indexOf(QRegularExpression(QStringLiteral("[\\r\\n]")));
    if (cut >= 0)
        t.truncate(cut);
    Edit1->insert(t);
}

bool TfTerm::Edit1KeyDown(int key, Qt::KeyboardModifiers)
{
    switch (key) {
    case Qt::Key_Return:
    case Qt::Key_Enter: bbSendClick(); return true;
    case Qt::Key_Escape: Edit1->clear(); return true;
    case Qt::Key_Up: recall(-1); return true;
    case Qt::Key_Down: recall(+1); return true;
    default: return false;
    }
}

bool TfTerm::eventFilter(QObject* watched, QEvent* e)
{
    if (watched == Edit1 && e->type() == QEvent::KeyPress) {
        auto* ke = static_cast<QKeyEvent*>(e);
        if (Edit1KeyDown(ke->key(), ke->modifiers()))
            return true;
        if (ke->matches(QKeySequence::Paste)) {
            insertUpper(QGuiApplication::clipboard()->text());
            return true;
        }
        const QString typed = ke->text();
        if (!typed.isEmpty() && typed.toUpper() != typed && typed.at(0).isPrint() &&
            !(ke->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))) {
            insertUpper(typed);
            return true;
        }
    }
    if (watched == eFind && e->type() == QEvent::KeyPress) {
        auto* ke = static_cast<QKeyEvent*>(e);
        switch (ke->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter: FindInLog(ke->modifiers() & Qt::ShiftModifier); return true;
        case Qt::Key_Escape: HideFind(); return true;
        default: break;
        }
    }
    return QMainWindow::eventFilter(watched, e);
}

bool TfTerm::SaveLogFile(const QString& path, TLogFormat format)
{
    // The lines are taken from the log a slice at a time, the window fully
    // usable in between (keys, clicks, closing it) while the log holds
    // still; turning them into the file's text and writing it runs on
    // another thread. One save at a time; clearing the log waits for it.
    if (m_saving)
        return false;
    const QPointer<TfTerm> self(this);
    m_saving = true;
    N2->setEnabled(false);
    N5->setEnabled(false);
    statusBar()->showMessage(QStringLiteral("Журнал сохраняется…"));
    const auto done = qScopeGuard([self] {
        if (!self)
            return;
        self->m_saving = false;
        self->N2->setEnabled(true);
        self->N5->setEnabled(true);
        self->statusBar()->clearMessage();
    });
    QTextDocument* doc = TrafficLog();
    TTrafficLog::instance().setHeld(true);
    QList<TLogLine> lines;
    lines.reserve(doc->blockCount());
    QElapsedTimer slice;
    for (QTextBlock b = doc->begin(); b.isValid();) {
        slice.start();
        while (b.isValid() && slice.elapsed() < 20) {
            for (int i = 0; i < 256 && b.isValid(); ++i, b = b.next())
                lines.append(TakeLogLine(b));
        }
        if (b.isValid())
            QCoreApplication::processEvents();
        if (!self) {
            TTrafficLog::instance().setHeld(false);
            return false;
        }
    }
    TTrafficLog::instance().setHeld(false);
    const QFont f = RichEdit1->font();
    TRtfFont font;
    font.family = QFontInfo(f).family();
    font.pointSize = QFontInfo(f).pointSizeF();
    font.charset = m_charset;
    bool ok = false;
    std::unique_ptr<QThread> writer(QThread::create([&] {
        QSaveFile file(path);
        file.setDirectWriteFallback(false);
        // Unbuffered: a write error that only came out when a buffer was
        // flushed inside commit() would not stop the commit, and the cut file
        // would replace the old one. The writers gather their output in
        // large chunks.
        if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
            return;
        const bool written = format == TLogFormat::PlainWithTimes ? WritePlainWithTimes(lines, file)
                                                                  : WriteRtf(lines, font, file);
        if (!written || file.error() != QFileDevice::NoError) {
            file.cancelWriting();
            return;
        }
        ok = file.commit();
    }));
    QEventLoop wait;
    connect(writer.get(), &QThread::finished, &wait, &QEventLoop::quit);
    writer->start();
    wait.exec();
    writer->wait();
    return ok;
}

void TfTerm::N2Click()
{
    if (!SaveDialog1)
        SaveDialog1 = new TLogSaveDialog(this);
    // In the folder saved to last, under a name that tells the day.
    SaveDialog1->StartIn(TTermSettings().value(QStringLiteral("saveFolder")).toString());
    SaveDialog1->selectNameFilter(SaveDialog1->nameFilters().first());
    SaveDialog1->setDefaultSuffix(QStringLiteral("txt"));
    SaveDialog1->selectFile(QStringLiteral("Журнал ") + QDateTime::currentDateTime().toString(
                                                            QStringLiteral("yyyy-MM-dd HH-mm")));
    if (SaveDialog1->exec() != QDialog::Accepted)
        return;
    const QStringList files = SaveDialog1->selectedFiles();
    const TLogFormat format =
        SaveDialog1->selectedNameFilter() == SaveDialog1->nameFilters().value(2)
            ? TLogFormat::PlainWithTimes
            : TLogFormat::Rtf;
    const QPointer<TfTerm> self(this);
    const bool saved = !files.isEmpty() && SaveLogFile(files.first(), format);
    // The program asked to end, or the window gone, meanwhile: no box.
    if (!self || ApplicationTerminated())
        return;
    if (saved) {
        TTermSettings().setValue(QStringLiteral("saveFolder"),
                                 QFileInfo(files.first()).absolutePath());
        ShowInfo(QStringLiteral("Лог-файл сохранен"));
    } else {
        ShowWarning(QStringLiteral("Ошибка при сохранении лог-файла"));
    }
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
    Edit1->insert(text.toUpper());
    const int inserted = int(Edit1->text().size()) - before;
    Edit1->setFocus(Qt::OtherFocusReason);
    Edit1->setSelection(at, inserted);
}

void TfTerm::N11Click() { RichEdit1->selectAll(); }

void TfTerm::OpenLogFolder()
{
    const TSessionLog* log = TSessionLog::Current();
    const QString folder = log ? log->Folder() : TSessionLog::DefaultFolder();
    QDir().mkpath(folder);
    QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
}

void TfTerm::setMaximumLines(int lines)
{
    TTrafficLog::instance().setMaximumLines(lines);
    TTermSettings().setValue(QStringLiteral("maximumLines"), lines);
}

void TfTerm::ShowFind()
{
    pFind->show();
    eFind->setFocus(Qt::ShortcutFocusReason);
    eFind->selectAll();
}

void TfTerm::HideFind()
{
    pFind->hide();
    Edit1->setFocus(Qt::OtherFocusReason);
    // Following the newest lines again.
    logLayout()->flush();
    showLogEnd();
}

bool TfTerm::FindInLog(bool backward)
{
    if (!pFind->isVisible())
        ShowFind();
    const QString what = eFind->text();
    if (what.isEmpty())
        return false;
    QTextDocument* doc = TrafficLog();
    logLayout()->flush(); // the view knows every line it may have to show
    const QTextDocument::FindFlags flags =
        backward ? QTextDocument::FindBackward : QTextDocument::FindFlags();
    QTextCursor found = doc->find(what, RichEdit1->textCursor(), flags);
    if (found.isNull()) {
        QTextCursor from(doc);
        if (backward)
            from.movePosition(QTextCursor::End);
        found = doc->find(what, from, flags);
    }
    if (found.isNull()) {
        statusBar()->showMessage(QStringLiteral("Не найдено: %1").arg(what), 3000);
        return false;
    }
    statusBar()->clearMessage();
    RichEdit1->setTextCursor(found);
    RichEdit1->ensureCursorVisible();
    return true;
}

void TfTerm::UpdateStatus()
{
    const TComPort* port = Form1 ? Form1->ComPort : nullptr;
    if (!port) {
        lStatus->clear();
        return;
    }
    // A network port is named by its address, as the user gave it.
    QString path = port->Port;
    if (!IsNetworkPortName(path)) {
#ifdef Q_OS_UNIX
        if (!path.startsWith(QLatin1Char('/')))
            path.prepend(QStringLiteral("/dev/"));
#endif
        path = QDir::toNativeSeparators(path);
    }
    const int bound = requestBound(*port);
    if (Edit1->maxLength() != bound) {
        Edit1->setMaxLength(bound);
        Edit1->setToolTip(QStringLiteral("Запрос не длиннее %1 знаков: столько линия %2 передаёт "
                                         "примерно за %3 секунд")
                              .arg(bound)
                              .arg(lineSettingsText(*port))
                              .arg(kRequestSeconds));
    }
    const QString text =
        QStringLiteral("%1    %2    %3")
            .arg(path, lineSettingsText(*port),
                 port->Connected() ? QStringLiteral("открыт") : QStringLiteral("закрыт"));
    if (lStatus->text() != text)
        lStatus->setText(text);
}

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
    logLayout()->flush(); // at once, whatever the rate
    UpdateStatus();
    m_statusTimer.start();
    // The smallest size is that of the whole window, frame included.
    const QSize frame = frameGeometry().size() - geometry().size();
    setMinimumSize(std::max(1, kMinWindowWidth - frame.width()),
                   std::max(1, kMinWindowHeight - frame.height()));
    showLogEnd();
}

void TfTerm::hideEvent(QHideEvent* e)
{
    logLayout()->setHeld(true);
    m_statusTimer.stop();
    QMainWindow::hideEvent(e);
}

void TfTerm::closeEvent(QCloseEvent* e)
{
    // Closing only hides: the log and the request line stay for next time.
    e->accept();
    hide();
}
