// The traffic terminal: the log view, the request line and its sending over a
// real port (a pseudo-terminal whose far end the test reads), and the saved
// log read back by a small RTF reader of the test's own.
#include "BoxWatcher.h"
#include "PtyPair.h"
#include "TestMain.h"

#include "app/Unit1.h"
#include "link/uCommand.h"
#include "link/uTrafficLog.h"
#include "platform/CPort.h"
#include "windows/uTerm.h"

#include <QAccessible>
#include <QCheckBox>
#include <QClipboard>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QScreen>
#include <QScrollBar>
#include <QSerialPort>
#include <QSettings>
#include <QStatusBar>
#include <QStringDecoder>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextDocument>
#include <QTimer>
#include <QToolTip>
#include <QUrl>
#include <QWindow>
#include <QtGui/private/qguiapplication_p.h>
#include <csignal>
#include <memory>
#include <qpa/qplatformaccessibility.h>
#include <qpa/qplatformintegration.h>
#include <qpa/qwindowsysteminterface.h>
#include <sys/resource.h>
#include <termios.h>
#include <unistd.h>

namespace {

// One paragraph reduced to its text and a single bold flag. logLines() builds it from the live
// document and readRtf() from a saved file, so that the two lists can be compared directly.
struct Line {
    QString text;
    bool bold = false;
    // An empty line shows no type, bold or not.
    bool operator==(const Line& o) const
    {
        // Equal texts with different bold flags differ, as {"PING", bold} and {"PING", plain} do,
        // but {"", bold} equals {"", plain}. Without the isEmpty() test a save that drops the type
        // of an empty paragraph would fail the comparison.
        return text == o.text && (text.isEmpty() || bold == o.bold);
    }
};

// QCOMPARE finds this by argument-dependent lookup, so it has to stay in the namespace of Line. A
// bold line prints as **text**. The array comes from QTest::toString() and is freed by the test
// library, so don't return a literal here.
char* toString(const Line& l)
{
    return QTest::toString((l.bold ? QStringLiteral("**%1**") : QStringLiteral("%1")).arg(l.text));
}

// Walks the shared log document block by block, without going through the view, so it works with
// the window hidden too. An empty document still has one block and gives a single empty line, not
// an empty list.
QList<Line> logLines()
{
    QList<Line> out;
    for (QTextBlock b = TrafficLog()->begin(); b.isValid(); b = b.next()) {
        bool bold = true;
        QTextBlock::iterator it = b.begin();
        // An empty block has no fragments to ask, so its type is taken from the character format
        // of the block itself.
        if (it.atEnd())
            bold = b.charFormat().fontWeight() >= QFont::Bold;
        // A line is bold only if each of its fragments is. One plain fragment clears the flag for
        // good, so a partly bold line is reported as plain.
        for (; !it.atEnd(); ++it)
            bold = bold && it.fragment().charFormat().fontWeight() >= QFont::Bold;
        out.append({b.text(), bold});
    }
    return out;
}

// Reads the paragraphs of an RTF file the way a word processor sees them:
// groups, control words, \'hh in the declared ANSI code page, \uN with its
// fallback skipped, destinations and \* groups ignored. A line counts as
// bold when all its characters are (an empty one: when its mark is). The
// file must be 7-bit text with balanced groups.
QList<Line> readRtf(const QByteArray& rtf, QString* error)
{
    // What an RTF group keeps to itself. The whole struct is pushed at { and put back at }, so a
    // change of type or a skipped destination ends with its group.
    struct State {
        bool bold = false;
        int uc = 1;
        bool skip = false;
    };
    QList<Line> out;
    QList<State> stack;
    State st;
    QString text;
    // These two belong to the paragraph, not to the group, since a paragraph may run over several
    // groups. `any` tells an empty paragraph, which takes the current type, from one whose
    // characters decide.
    bool allBold = true, any = false;
    int fallback = 0;
    QByteArray codePage = "windows-1252";
    // Sets the message and gives back an empty list. On success *error is left alone, so the
    // caller must pass an empty string and look at that string, not at the size of the list.
    auto fail = [&](const QString& why) {
        *error = why;
        return QList<Line>();
    };
    auto put = [&](QChar c) {
        if (fallback > 0) {
            --fallback;
            return;
        }
        if (st.skip)
            return;
        text += c;
        allBold = allBold && st.bold;
        any = true;
    };
    // Closes the paragraph and starts the next one. The group state stays as it is, because bold
    // in RTF carries on over \par until it is switched off.
    auto endLine = [&] {
        out.append({text, any ? allBold : st.bold});
        text.clear();
        allBold = true;
        any = false;
    };
    if (!rtf.startsWith("{\\rtf1"))
        return fail(QStringLiteral("no RTF header"));
    qsizetype i = 0;
    int depth = 0;
    while (i < rtf.size()) {
        const uchar c = uchar(rtf[i]);
        // The depth is 0 at the very first byte as well, hence the i > 0. After that, depth 0
        // means that the outermost group has closed, and only line breaks may follow.
        if (depth == 0 && i > 0) {
            if (c == '\r' || c == '\n') {
                ++i;
                continue;
            }
            return fail(QStringLiteral("text after the last group"));
        }
        if (c == '{') {
            // The state is copied, not reset: a nested group starts with the bold, the fallback
            // length and the skipping of the group around it. That is what keeps the inner groups
            // of a font table out of the text.
            stack.append(st);
            ++depth;
            ++i;
            fallback = 0;
        } else if (c == '}') {
            if (stack.isEmpty())
                return fail(QStringLiteral("unbalanced }"));
            // Gives the outer group its bold, fallback length and skipping back. The collected
            // text and allBold are not part of the state and go on.
            st = stack.takeLast();
            --depth;
            ++i;
            fallback = 0;
        } else if (c == '\r' || c == '\n') {
            // A raw line break in the file is mere layout of the source. Only \par ends a
            // paragraph.
            ++i;
        } else if (c == '\\') {
            if (++i >= rtf.size())
                return fail(QStringLiteral("lone backslash at the end"));
            const char n = rtf[i];
            if (std::isalpha(uchar(n))) {
                QByteArray word;
                // A control word is a run of letters, then an optional minus and digits, then at
                // most one space. i ends up on the first byte after all of that.
                while (i < rtf.size() && std::isalpha(uchar(rtf[i])))
                    word += rtf[i++];
                bool hasParam = false;
                int sign = 1, param = 0;
                if (i < rtf.size() && rtf[i] == '-') {
                    sign = -1;
                    ++i;
                }
                while (i < rtf.size() && std::isdigit(uchar(rtf[i]))) {
                    hasParam = true;
                    param = param * 10 + (rtf[i++] - '0');
                }
                param *= sign;
                // One space after a control word is its delimiter and not text. In "\b  x" the
                // first space is eaten here and the second goes into the line.
                if (i < rtf.size() && rtf[i] == ' ')
                    ++i;
                if (word == "par") {
                    // A \par inside a skipped destination, a style sheet for example, must not add
                    // a line to the result.
                    if (!st.skip)
                        endLine();
                } else if (word == "b") {
                    // "\b" and "\b1" switch bold on, "\b0" off, so a missing parameter has to be
                    // told from a parameter of zero.
                    st.bold = !hasParam || param != 0;
                } else if (word == "plain") {
                    st.bold = false;
                } else if (word == "uc") {
                    st.uc = param;
                } else if (word == "u") {
                    put(QChar(char16_t(param < 0 ? param + 65536 : param)));
                    // Set after put(), otherwise the character itself would be counted as its own
                    // fallback and lost.
                    fallback = st.uc;
                } else if (word == "tab") {
                    put(QLatin1Char('\t'));
                } else if (word == "ansicpg") {
                    // The number becomes a converter name, 1251 giving "windows-1251", which the
                    // \'hh branch below hands to QStringDecoder. It has to come before the first
                    // \'hh that depends on it, as it does in an RTF header.
                    codePage = "windows-" + QByteArray::number(param);
                } else if (word == "fonttbl" || word == "colortbl" || word == "stylesheet" ||
                           word == "info") {
                    // The names and colours in these groups are not document text. The flag holds
                    // until the closing brace restores the outer state.
                    st.skip = true;
                }
            } else if (n == '\'') {
                // i stands on the quote here, so both i + 1 and i + 2 must still be inside the
                // file.
                if (i + 2 >= rtf.size())
                    return fail(QStringLiteral("cut \\' escape"));
                bool ok = false;
                const char byte = char(rtf.mid(i + 1, 2).toInt(&ok, 16));
                if (!ok)
                    return fail(QStringLiteral("bad \\' escape"));
                i += 3;
                // A new decoder for each byte is enough, because the ANSI pages expected here have
                // one byte to a character: 0xCF in windows-1251 is П. A byte that decodes to
                // nothing is stored as U+FFFD, so the comparison of lines shows it instead of
                // passing over a gap.
                QStringDecoder dec(codePage.constData());
                const QString ch = dec.decode(QByteArrayView(&byte, 1));
                put(ch.isEmpty() ? QChar(QChar::ReplacementCharacter) : ch[0]);
            } else if (n == '*') {
                // \* marks a destination that a reader may ignore if it doesn't know it. This
                // reader ignores all of them.
                st.skip = true;
                ++i;
            } else {
                // The character after the backslash is taken as text, which covers the escapes \\,
                // \{ and \}.
                put(QLatin1Char(n));
                ++i;
            }
        } else if (c < 0x20 || c >= 0x80) {
            // Line breaks were dealt with above, so what gets here is a raw control character or
            // an 8-bit byte. Rejecting it proves that the writer escapes both: a raw ESC from the
            // log or plain UTF-8 fails with its offset.
            return fail(
                QStringLiteral("raw byte 0x%1 at %2").arg(c, 2, 16, QLatin1Char('0')).arg(i));
        } else {
            put(QLatin1Char(char(c)));
            ++i;
        }
    }
    // The file ended inside a group, as a file cut short does. Text read so far is thrown away
    // rather than compared.
    if (depth != 0)
        return fail(QStringLiteral("unbalanced {"));
    endLine(); // the last paragraph has no \par of its own
    return out;
}

// Types a path into the file name field and presses Enter, as the user would.
void typeAndAccept(QWidget* w, const QString& path)
{
    auto* dlg = qobject_cast<QFileDialog*>(w);
    // Any other window is left alone and stays open; the test then sees it in the list of boxes.
    if (!dlg)
        return;
    auto* name = dlg->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    // Without a field of that name the path is set through the dialog's own call. accept() is
    // protected in QFileDialog, so it is called by name through the meta-object.
    if (!name) {
        dlg->selectFile(path);
        QMetaObject::invokeMethod(dlg, "accept");
        return;
    }
    name->setText(path);
    // Return goes through the dialog's own checks, so a question about an existing file or a
    // missing folder comes up inside this call, and the call comes back after the answer.
    QTest::keyClick(name, Qt::Key_Return);
}

// Has the signature BoxWatcher::plan() is given elsewhere, so it can be handed over directly or
// called at the end of a longer plan. A widget that is no dialog is ignored.
void reject(QWidget* w)
{
    if (auto* dlg = qobject_cast<QDialog*>(w))
        dlg->reject();
}

// Key presses carrying text, for letters QTest's ASCII table does not have.
void typeText(QWidget* w, const QString& text)
{
    // The key code is 0 and only the event's text counts, which is what a line edit inserts.
    // sendEvent() delivers at once, so the text is in place on return. A character outside the BMP
    // would be split over two presses.
    for (const QChar ch : text) {
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(ch));
        QApplication::sendEvent(w, &press);
        QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(ch));
        QApplication::sendEvent(w, &release);
    }
}

// A file that can't be opened gives the same empty array as an empty one. Tests that care about
// the difference ask QFile::exists() as well.
QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The second field of statm is the resident set in pages. With pages of 4096 bytes, 25600 pages
// are 100 MiB. Returns 0 where the file can't be opened.
double rssMiB()
{
    QFile f(QStringLiteral("/proc/self/statm"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = f.readAll().split(' ');
    return fields.value(1).toDouble() * double(sysconf(_SC_PAGESIZE)) / (1024 * 1024);
}

// Replaces a file's contents and does not create folders. A failure is silent, so the folder must
// exist beforehand.
void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    if (f.open(QIODevice::WriteOnly))
        f.write(bytes);
}

} // namespace

// Drives the global Form1 and fTerm as a user would and checks four places: the shared log
// document, the far end of the port, the message boxes and the saved files. The windows, the
// pseudo-terminal and the temporary folder are made anew for each test and each data row.
class TestTerm : public QObject {
    Q_OBJECT
    QList<QUrl> opened;
    // The test holds the far end and the program opens the slave side. What the program writes is
    // read here as plain bytes, and closing the far end plays an unplugged device.
    std::unique_ptr<PtyPair> pty;
    std::unique_ptr<QTemporaryDir> tmp;

    // A QVERIFY that fails in here returns from this helper only. The test is marked as failed but
    // its next lines still run.
    void openPort()
    {
        Form1->ComPort->Port = pty->slavePath();
        Form1->ComPort->Open();
        QVERIFY(Form1->ComPort->Connected());
    }
    // Uses the main window's own handler, not show(), so whatever that handler sets up is in
    // place. Sizes, scroll bars and focus are checked after the window is exposed.
    void showTerminal()
    {
        Form1->N3Click();
        QVERIFY(QTest::qWaitForWindowExposed(fTerm));
    }
    // Lines as the engine and the receiver write them.
    void fillLog()
    {
        // Each text has its own difficulty for the RTF form: « and № are outside ASCII but in code
        // page 1251, \x01 and \x1b are control characters, backslash and braces are RTF's own
        // signs, ✓ is not in the code page and 😀 is a surrogate pair. The empty text gives empty
        // lines. Both flags true make a bold line with an empty one before it.
        TraceToTerminal(QStringLiteral("GETVER"), true, true);
        TraceToTerminal(QStringLiteral("Zarit-540-03 «база» №1"), false, false);
        TraceToTerminal(QStringLiteral("ctl \x01\x1b end \\ {x} \ttab"), false, false);
        TraceToTerminal(QStringLiteral("SEND ПРИВЕТ ✓ 😀"), true, true);
        TraceToTerminal(QString(), true, true);
        TraceToTerminal(QStringLiteral("last, ёЁ"), false, false);
    }

public slots:
    // Called by name through the meta-object from QDesktopServices, so it must be a slot. It is a
    // public one because the test runner takes private slots for tests.
    void openUrl(const QUrl& url) { opened << url; }

private slots:
    void init()
    {
        // The terminal's own settings start afresh for every test.
        QSettings(QSettings::NativeFormat, QSettings::UserScope, "RFLinkSetup", "terminal").clear();
        // The program state and the log document live on between windows, so both are emptied
        // before new windows are made. The settings are cleared earlier still, since the terminal
        // takes its stored options when it is created.
        ResetProgramState();
        TrafficLog()->clear();
        CreateApplicationWindows();
        pty = std::make_unique<PtyPair>();
        QVERIFY(pty->isOpen());
        tmp = std::make_unique<QTemporaryDir>();
    }
    void cleanup()
    {
        // The windows go first, so that nothing in them outlives the pseudo-terminal and the
        // folder they may be using.
        DestroyApplicationWindows();
        pty.reset();
        tmp.reset();
    }

    // ------------------------------------------------------------ window

    void layout()
    {
        showTerminal();
        QCOMPARE(fTerm->windowTitle(), QStringLiteral("Терминал"));
        // This is the area inside the frame, whatever decoration the platform adds.
        QCOMPARE(fTerm->centralWidget()->size(), QSize(516, 307));
        QVERIFY(fTerm->windowFlags() & Qt::WindowStaysOnTopHint);
        QVERIFY(!fTerm->isModal() && QApplication::activeModalWidget() == nullptr);
        // Qt's minimum size leaves the frame out, and 353 by 223 is meant for the whole window.
        // The decoration is therefore measured and added; where there is none, the minimum itself
        // has to be 353 by 223.
        const QSize frame = fTerm->frameGeometry().size() - fTerm->size();
        QCOMPARE(fTerm->minimumSize() + frame, QSize(353, 223));
        const QRect screen = fTerm->screen()->availableGeometry();
        // Halving odd sizes can move a centre by a pixel each way, hence the tolerance of 2.
        QVERIFY((fTerm->frameGeometry().center() - screen.center()).manhattanLength() <= 2);

        QCOMPARE(fTerm->RichEdit1->document(), TrafficLog());
        QVERIFY(fTerm->RichEdit1->isReadOnly());
        QCOMPARE(fTerm->RichEdit1->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
        const QPalette pal = fTerm->RichEdit1->palette(); // selection kept visible unfocused
        QCOMPARE(pal.color(QPalette::Inactive, QPalette::Highlight),
                 pal.color(QPalette::Active, QPalette::Highlight));
        QCOMPARE(fTerm->Panel1->height(), 72);
        QCOMPARE(fTerm->Label1->text(), QStringLiteral("Произвольный запрос"));
        QCOMPARE(fTerm->bbSend->text(), QStringLiteral("Передать"));
        QCOMPARE(fTerm->CheckBox1->text(), QStringLiteral("Прямая передача"));
        QVERIFY(!fTerm->CheckBox1->isChecked());
        // Guards against a font taller than the fixed panel allows: each control must lie inside
        // the panel and be at least as high as it needs.
        for (QWidget* w :
             {static_cast<QWidget*>(fTerm->Label1), static_cast<QWidget*>(fTerm->Edit1),
              static_cast<QWidget*>(fTerm->bbSend), static_cast<QWidget*>(fTerm->CheckBox1)}) {
            QVERIFY2(fTerm->Panel1->rect().contains(w->geometry()), qPrintable(w->objectName()));
            QVERIFY2(w->height() >= w->minimumSizeHint().height(), qPrintable(w->objectName()));
        }

        // Separators show up as "-", so the comparisons below fix the grouping and the order of a
        // menu along with its texts.
        auto texts = [](const QMenu* m) {
            QStringList t;
            for (const QAction* a : m->actions())
                t << (a->isSeparator() ? QStringLiteral("-") : a->text());
            return t;
        };
        QCOMPARE(fTerm->N1->title(), QStringLiteral("Файл"));
        QCOMPARE(texts(fTerm->N1),
                 QStringList({"Сохранить", "Очистить", "Открыть папку журналов", "-", "Закрыть"}));
        QCOMPARE(texts(fTerm->nView), QStringList({"Время", "HEX", "-", "Найти…", "Найти далее",
                                                   "Найти ранее", "-", "Строк в окне"}));
        QStringList lineChoices{"10 000", "100 000", "1 000 000"};
        // The group separator in the menu is a no-break space, which can't be told from a plain
        // one in the source, so it is put in by code.
        lineChoices.replaceInStrings(QStringLiteral(" "),
                                     QString(QChar(0xA0))); // as the locale writes them
        QCOMPARE(texts(fTerm->nLines), lineChoices);
        // The middle choice, 100 000, is the one in force with empty settings. The menu indexes 0
        // and 1 are used again in scrollBackBoundShown().
        QVERIFY(fTerm->nLines->actions()[1]->isChecked());
        QCOMPARE(fTerm->nFind->shortcut(), QKeySequence(QKeySequence::Find));
        QCOMPARE(fTerm->lStatus->text(), QStringLiteral("/dev/COM6    4800 7E2    закрыт"));
        QCOMPARE(fTerm->lStatus->textFormat(), Qt::PlainText);
        QCOMPARE(texts(fTerm->PopupMenu1),
                 QStringList({"Копировать", "Вставить в строку запроса", "-", "Выделить все"}));

        // Wider: the request line takes the room, the button keeps to the edge.
        const int editWidth = fTerm->Edit1->width();
        // Measured before the resize, so the check holds for any margin and pins only that the gap
        // doesn't change.
        const int buttonGap = fTerm->Panel1->width() - fTerm->bbSend->geometry().right();
        fTerm->resize(fTerm->width() + 200, fTerm->height());
        QTRY_COMPARE(fTerm->Edit1->width(), editWidth + 200);
        QCOMPARE(fTerm->Panel1->width() - fTerm->bbSend->geometry().right(), buttonGap);
    }

    void popupMenuOnTheLog()
    {
        showTerminal();
        QVERIFY(!fTerm->PopupMenu1->isVisible());
        // Emitted directly in place of a right click. The call has to come back with the menu
        // still open; a menu that waited for a choice would hold the test here.
        emit fTerm->RichEdit1->customContextMenuRequested(QPoint(10, 10));
        QTRY_VERIFY(fTerm->PopupMenu1->isVisible());
        fTerm->PopupMenu1->hide();
    }

    // Closing hides; log and request line stay, lines keep coming in while
    // hidden and are there, the newest in view, when it is shown again.
    void hiddenWindowKeepsAndFills()
    {
        showTerminal();
        fTerm->Edit1->setText(QStringLiteral("STATE"));
        TraceToTerminal(QStringLiteral("before"), false, false);
        // The menu's "Закрыть" and the window's close() further down are two ways to hide, and
        // both must leave the window object and its contents alive.
        fTerm->N4->trigger();
        QVERIFY(!fTerm->isVisible());
        for (int i = 0; i < 300; ++i)
            TraceToTerminal(QStringLiteral("while hidden %1").arg(i), false, false);
        // Lets queued updates run while the window is still hidden, so the view can't simply catch
        // up on being shown.
        QTest::qWait(20);
        fTerm->close(); // the close button too only hides
        showTerminal();
        QVERIFY(fTerm->isVisible());
        QCOMPARE(fTerm->Edit1->text(), QStringLiteral("STATE"));
        // One "before" and 300 lines from the loop. A received line brings no empty line with it,
        // and the first one fills the block an empty document already has.
        QCOMPARE(TrafficLog()->blockCount(), 301);
        QCOMPARE(TrafficLog()->lastBlock().text(), QStringLiteral("while hidden 299"));
        QScrollBar* bar = fTerm->RichEdit1->verticalScrollBar();
        // Without maximum() > 0 the test would pass on a view not laid out yet, where value and
        // maximum are both 0.
        QTRY_VERIFY(bar->maximum() > 0 && bar->value() == bar->maximum());
        QVERIFY(fTerm->RichEdit1->textCursor().atEnd());
    }

    // A line added moves the caret to the end, a selection included, and
    // brings the line into view.
    void appendFollowsTheEnd()
    {
        showTerminal();
        for (int i = 0; i < 200; ++i)
            TraceToTerminal(QStringLiteral("line %1").arg(i), i % 10 == 0, i % 10 == 0);
        QTest::qWait(20);
        // Puts the view where a reader of old lines would have it: the first characters selected,
        // the scroll bar at the top. The next line has to undo both.
        QTextCursor c = fTerm->RichEdit1->textCursor();
        c.setPosition(0);
        c.setPosition(4, QTextCursor::KeepAnchor);
        fTerm->RichEdit1->setTextCursor(c);
        fTerm->RichEdit1->verticalScrollBar()->setValue(0);

        TraceToTerminal(QStringLiteral("newest"), false, false);
        // The view follows the log through the event loop and not within TraceToTerminal(), so
        // this has to wait.
        QTRY_VERIFY(fTerm->RichEdit1->textCursor().atEnd());
        QVERIFY(!fTerm->RichEdit1->textCursor().hasSelection());
        QScrollBar* bar = fTerm->RichEdit1->verticalScrollBar();
        QTRY_COMPARE(bar->value(), bar->maximum());
        QVERIFY(fTerm->RichEdit1->viewport()->rect().contains(fTerm->RichEdit1->cursorRect()));
    }

    // ------------------------------------------------------------ request line

    void send_data()
    {
        QTest::addColumn<bool>("direct");
        QTest::addColumn<QString>("how");
        QTest::addColumn<QByteArray>("wire");
        // The far end must get exactly these bytes: nothing is added at the end, and the check box
        // puts "SEND " in front.
        QTest::newRow("plain, button") << false << "click" << QByteArray("PING");
        QTest::newRow("direct, button") << true << "click" << QByteArray("SEND PING");
        QTest::newRow("plain, Enter") << false << "enter" << QByteArray("PING");
        QTest::newRow("direct, keypad Enter") << true << "keypad" << QByteArray("SEND PING");
    }
    void send()
    {
        QFETCH(bool, direct);
        QFETCH(QString, how);
        QFETCH(QByteArray, wire);
        openPort();
        showTerminal();
        BoxWatcher boxes;
        QTest::keyClicks(fTerm->Edit1, QStringLiteral("ping"));
        QCOMPARE(fTerm->Edit1->text(), QStringLiteral("PING"));
        // A check box takes clicks on its box and label, not on its whole width. The press is
        // aimed 6 pixels from the left edge at half height, where the box is.
        if (direct)
            QTest::mouseClick(fTerm->CheckBox1, Qt::LeftButton, {},
                              QPoint(6, fTerm->CheckBox1->height() / 2));
        QCOMPARE(fTerm->CheckBox1->isChecked(), direct);
        if (how == "click")
            QTest::mouseClick(fTerm->bbSend, Qt::LeftButton);
        else if (how == "enter")
            QTest::keyClick(fTerm->Edit1, Qt::Key_Return);
        else
            QTest::keyClick(fTerm->Edit1, Qt::Key_Enter, Qt::KeypadModifier);

        QCOMPARE(pty->readAvailable(), wire);
        // A request is logged as an empty line and then the request itself, both bold, and with
        // the "SEND " that really went out.
        QCOMPARE(logLines(), QList<Line>({{QString(), true}, {QString::fromLatin1(wire), true}}));
        QCOMPARE(PendingCommand, ckNone);
        QCOMPARE(fTerm->Edit1->text(), QStringLiteral("PING")); // ready to go again
        QVERIFY(boxes.boxes.isEmpty());

        // Sending again must give the same bytes. Had the prefix been written into the request
        // line, the direct rows would now read "SEND SEND PING".
        QTest::mouseClick(fTerm->bbSend, Qt::LeftButton);
        QCOMPARE(pty->readAvailable(), wire);
    }

    // A request the line does not take (its output suspended, as a device's
    // XOFF does): "Закрыть" on the port step cuts the write short at once
    // and without a box; an unplug meanwhile is reported once.
    void stalledWriteEnds_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<QStringList>("boxes");
        QTest::newRow("closed by the user") << "close" << QStringList{};
        QTest::newRow("unplugged") << "unplug"
                                   << QStringList{"Ошибка обращения к COM-порту.\r\nОшибка записи "
                                                  "в COM порт (win error code: 5)"};
    }
    void stalledWriteEnds()
    {
        QFETCH(QString, how);
        QFETCH(QStringList, boxes);
        openPort();
        showTerminal();
        // Suspends output on the program's side of the line. The write then can't finish, and the
        // key press below doesn't return until something ends it.
        QCOMPARE(::tcflow(Form1->ComPort->serialPort()->handle(), TCOOFF), 0);
        BoxWatcher seen;
        bool writing = false;
        // The first event after the request goes out comes while the write waits.
        QTimer::singleShot(0, this, [&] {
            // Taken before the port is closed or the far end goes. It proves that the write was
            // really waiting, so that the test can't pass on a request that had already ended.
            writing = PendingCommand == ckRaw && Form1->ComPort->Writing();
            if (how == "close")
                Form1->bbOpenClick();
            else
                pty->closeMaster();
        });
        fTerm->Edit1->setText(QString(1000, QLatin1Char('A'))); // 50 s of write time-out
        QTest::keyClick(fTerm->Edit1, Qt::Key_Return);
        // Reached once the write has been given up. From here the port must be closed and the
        // pending command cleared, whichever way it ended.
        QVERIFY(writing);
        QVERIFY(!Form1->ComPort->Connected());
        QCOMPARE(PendingCommand, ckNone);
        if (!boxes.isEmpty())
            QVERIFY(seen.waitForBoxes(boxes.size()));
        QTest::qWait(100); // a second box would come in this time
        QCOMPARE(seen.texts(), boxes);
        if (how == "close")
            QCOMPARE(Form1->bbOpen->text(), QStringLiteral("Открыть"));
    }

    // The request line holds what the line sends in a few seconds at its
    // settings, and says so; a longer paste is cut there.
    void requestBound_data()
    {
        QTest::addColumn<int>("baud");
        QTest::addColumn<int>("dataBits");
        QTest::addColumn<int>("parity");
        QTest::addColumn<int>("stopBits");
        QTest::addColumn<int>("bound");
        // A character at 7E2 takes 1 start, 7 data, 1 parity and 2 stop bits, 11 in all. The
        // expected numbers match five seconds of that: 4800 * 5 / 11 = 2181 rounded down, and
        // 115200 * 5 / 10 = 57600 for 8N1.
        QTest::newRow("4800 7E2, the default")
            << int(br4800) << int(dbSeven) << int(prEven) << int(sbTwoStopBits) << 2181;
        QTest::newRow("115200 8N1")
            << int(br115200) << int(dbEight) << int(prNone) << int(sbOneStopBit) << 57600;
        // Five seconds at 110 baud and 10 bits would be 55 characters, so here the lower limit of
        // 80 decides.
        QTest::newRow("110 8N1: never below 80")
            << int(br110) << int(dbEight) << int(prNone) << int(sbOneStopBit) << 80;
    }
    void requestBound()
    {
        QFETCH(int, baud);
        QFETCH(int, dataBits);
        QFETCH(int, parity);
        QFETCH(int, stopBits);
        QFETCH(int, bound);
        // The settings are changed while the port is closed and before the window is shown. The
        // bound is read after that, so it can't be one worked out when the window was made.
        TComPort& port = *Form1->ComPort;
        port.BaudRate = TBaudRate(baud);
        port.DataBits = TDataBits(dataBits);
        port.Parity.Bits = TParityBits(parity);
        port.StopBits = TStopBits(stopBits);
        showTerminal();
        QCOMPARE(fTerm->Edit1->maxLength(), bound);
        QVERIFY2(
            fTerm->Edit1->toolTip().contains(QStringLiteral("не длиннее %1 знаков").arg(bound)),
            qPrintable(fTerm->Edit1->toolTip()));
        // Ten characters too many and in small letters, so one paste checks the cut, the capitals
        // and the tool tip that tells the user about the cut.
        QGuiApplication::clipboard()->setText(QString(bound + 10, QLatin1Char('a')));
        fTerm->Edit1->setFocus();
        QTest::keyClick(fTerm->Edit1, Qt::Key_V, Qt::ControlModifier);
        QCOMPARE(fTerm->Edit1->text(), QString(bound, QLatin1Char('A')));
        QVERIFY(QToolTip::isVisible());
        QCOMPARE(QToolTip::text(), fTerm->Edit1->toolTip());
    }

    void escapeEmptiesWithoutSending()
    {
        // The port is open on purpose: with a closed one, the empty read below would prove nothing
        // about Escape.
        openPort();
        showTerminal();
        QTest::keyClicks(fTerm->Edit1, QStringLiteral("GETADT"));
        QTest::keyClick(fTerm->Edit1, Qt::Key_Escape);
        QCOMPARE(fTerm->Edit1->text(), QString());
        QVERIFY(pty->readAvailable(100).isEmpty());
        QVERIFY(TrafficLog()->isEmpty());
        QVERIFY(fTerm->isVisible());
    }

    void refused_data()
    {
        QTest::addColumn<bool>("portOpen");
        QTest::addColumn<int>("pending");
        QTest::addColumn<QString>("notice");
        // The port is open in this row, so the refusal can only come from the pending command. The
        // other row has no pending command, so there only the closed port is left as the reason.
        QTest::newRow("signal polling runs")
            << true << int(ckSignal) << "Выполняется обработка предыдущей команды";
        QTest::newRow("port closed") << false << int(ckNone) << "COM-порт закрыт";
    }
    void refused()
    {
        QFETCH(bool, portOpen);
        QFETCH(int, pending);
        QFETCH(QString, notice);
        if (portOpen)
            openPort();
        showTerminal();
        // Set by hand after the window is shown, in place of real polling.
        PendingCommand = TCommandKind(pending);
        BoxWatcher boxes;
        fTerm->Edit1->setText(QStringLiteral("PING"));
        QTest::mouseClick(fTerm->bbSend, Qt::LeftButton);
        QCOMPARE(boxes.texts(), QStringList{notice});
        QCOMPARE(boxes.boxes[0].icon, QStringLiteral("information"));
        QVERIFY(pty->readAvailable(100).isEmpty());
        QVERIFY(TrafficLog()->isEmpty());
        // A refused request must not take over or clear the command that is running, and the text
        // stays for another try.
        QCOMPARE(int(PendingCommand), pending);
        QCOMPARE(fTerm->Edit1->text(), QStringLiteral("PING"));
    }

    void capitals_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("typed") << "type";
        QTest::newRow("pasted") << "paste";
    }
    void capitals()
    {
        QFETCH(QString, how);
        showTerminal();
        // Typing and pasting reach the line edit by different paths, so each gets a row. The
        // Cyrillic word shows that the change to capitals isn't limited to ASCII.
        if (how == "type") {
            typeText(fTerm->Edit1, QStringLiteral("send пинг"));
        } else {
            QGuiApplication::clipboard()->setText(QStringLiteral("send пинг"));
            QTest::keyClick(fTerm->Edit1, Qt::Key_V, Qt::ControlModifier);
        }
        QCOMPARE(fTerm->Edit1->text(), QStringLiteral("SEND ПИНГ"));
    }

    // "Вставить в строку запроса": the selection's part before its first
    // line break, in capitals, at the request line's caret, then selected.
    void insertIntoRequest_data()
    {
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("to");
        QTest::addColumn<QString>("edit");
        QTest::addColumn<int>("editFrom");
        QTest::addColumn<int>("editLength"); // 0: a caret at editFrom
        QTest::addColumn<QString>("result");
        QTest::addColumn<int>("selFrom");
        QTest::addColumn<int>("selLength"); // 0: nothing inserted
        // The log: "pong 9600" / "second line".
        QTest::newRow("two lines") << 5 << 14 << "" << 0 << 0 << "9600" << 0 << 4;
        // The break after "pong 9600" is at position 9 and "second line" starts at 10. Selecting 5
        // to 14 in the row above takes "9600", the break and "seco", of which "9600" is used; 0 to
        // 16 here gives all nine characters of the first line.
        QTest::newRow("small letters") << 0 << 16 << "" << 0 << 0 << "PONG 9600" << 0 << 9;
        QTest::newRow("at the caret") << 0 << 4 << "AB" << 1 << 0 << "APONGB" << 1 << 4;
        // The selection in "HELLO" is "ELL". The text goes in where it starts, at 1, and doesn't
        // replace it: H + PONG + ELLO.
        QTest::newRow("selected part stays behind")
            << 0 << 4 << "HELLO" << 1 << 3 << "HPONGELLO" << 1 << 4;
        // Nothing stands before the first line break, so this counts as an empty choice: the
        // request line and the focus stay as they were.
        QTest::newRow("starts with a line break") << 9 << 13 << "AB" << 2 << 0 << "AB" << 0 << 0;
        QTest::newRow("nothing selected") << 3 << 3 << "AB" << 2 << 0 << "AB" << 0 << 0;
    }
    void insertIntoRequest()
    {
        QFETCH(int, from);
        QFETCH(int, to);
        QFETCH(QString, edit);
        QFETCH(int, editFrom);
        QFETCH(int, editLength);
        QFETCH(QString, result);
        QFETCH(int, selFrom);
        QFETCH(int, selLength);
        TraceToTerminal(QStringLiteral("pong 9600"), false, false);
        TraceToTerminal(QStringLiteral("second line"), false, false);
        showTerminal();
        QVERIFY(QTest::qWaitForWindowActive(fTerm));
        // New log lines move the caret to the end a little later. Without this wait, such an
        // update could drop the selection made below.
        QTest::qWait(20);

        fTerm->Edit1->setText(edit);
        if (editLength)
            fTerm->Edit1->setSelection(editFrom, editLength);
        else
            fTerm->Edit1->setCursorPosition(editFrom);
        QTextCursor c = fTerm->RichEdit1->textCursor();
        c.setPosition(from);
        c.setPosition(to, QTextCursor::KeepAnchor);
        fTerm->RichEdit1->setTextCursor(c);
        fTerm->RichEdit1->setFocus();
        QTRY_COMPARE(QApplication::focusWidget(), fTerm->RichEdit1);

        fTerm->N7->trigger();
        QCOMPARE(fTerm->Edit1->text(), result);
        // After an insertion the new text is selected and the request line has the focus, ready
        // for typing. With nothing inserted the focus must remain on the log.
        if (selLength) {
            QCOMPARE(fTerm->Edit1->selectionStart(), selFrom);
            QCOMPARE(fTerm->Edit1->selectedText().size(), selLength);
            QTRY_COMPARE(QApplication::focusWidget(), fTerm->Edit1);
        } else {
            QCOMPARE(QApplication::focusWidget(), fTerm->RichEdit1);
        }
    }

    void copySelectAllClear()
    {
        TraceToTerminal(QStringLiteral("GETVER"), true, true);
        TraceToTerminal(QStringLiteral("Зарит"), false, false);
        showTerminal();
        QTest::qWait(20);
        fTerm->N11->trigger();
        fTerm->N6->trigger();
        // The leading line break is the empty line put before a sent request. It is part of the
        // log, so it is copied too.
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("\nGETVER\nЗарит"));

        fTerm->N5->trigger();
        QVERIFY(TrafficLog()->isEmpty());
        QCOMPARE(fTerm->RichEdit1->toPlainText(), QString());
        TraceToTerminal(QStringLiteral("after"), false, false);
        QTest::qWait(20);
        // After clearing, the first received line takes the document's first block again, with no
        // empty line left over from before.
        QCOMPARE(fTerm->RichEdit1->toPlainText(), QStringLiteral("after"));
        QTRY_VERIFY(fTerm->RichEdit1->textCursor().atEnd());
    }

    // Up and Down walk through the requests sent, newest first, back to what
    // was being typed; the list survives a restart and keeps the last 100.
    void requestHistory()
    {
        openPort();
        showTerminal();
        for (const char* r : {"PING", "STATE", "GETVER", "STATE"}) {
            fTerm->Edit1->setText(QString::fromLatin1(r));
            QTest::keyClick(fTerm->Edit1, Qt::Key_Return);
        }
        // The list runs from oldest to newest and holds a request once: the second STATE takes the
        // first one out and goes to the end.
        QCOMPARE(fTerm->History(), QStringList({"PING", "GETVER", "STATE"}));
        // The sent text stays in the line, so the draft becomes "STATEX". Down past the newest
        // request must bring it back as it was.
        QTest::keyClicks(fTerm->Edit1, QStringLiteral("x")); // a draft after the text
        auto key = [](Qt::Key k) {
            QTest::keyClick(fTerm->Edit1, k);
            return fTerm->Edit1->text();
        };
        // Four times Up for three requests and then four times Down: at either end a further key
        // leaves the text where it is.
        QCOMPARE(key(Qt::Key_Up), QStringLiteral("STATE"));
        QCOMPARE(key(Qt::Key_Up), QStringLiteral("GETVER"));
        QCOMPARE(key(Qt::Key_Up), QStringLiteral("PING"));
        QCOMPARE(key(Qt::Key_Up), QStringLiteral("PING"));
        QCOMPARE(key(Qt::Key_Down), QStringLiteral("GETVER"));
        QCOMPARE(key(Qt::Key_Down), QStringLiteral("STATE"));
        QCOMPARE(key(Qt::Key_Down), QStringLiteral("STATEX"));
        QCOMPARE(key(Qt::Key_Down), QStringLiteral("STATEX"));
        // The four requests and nothing else: walking through the history sends nothing.
        QCOMPARE(pty->readAvailable(), QByteArray("PINGSTATEGETVERSTATE"));

        // Three older requests and these 105 make 108. Keeping the last 100 leaves R5 to R104.
        for (int i = 0; i < 105; ++i) {
            fTerm->Edit1->setText(QStringLiteral("R%1").arg(i));
            fTerm->bbSendClick();
        }
        // New windows stand in for a restart of the program, so the list can only come from what
        // was stored.
        DestroyApplicationWindows();
        CreateApplicationWindows();
        QCOMPARE(fTerm->History().size(), 100);
        QCOMPARE(fTerm->History().first(), QStringLiteral("R5"));
        showTerminal();
        fTerm->Edit1->clear();
        QCOMPARE(key(Qt::Key_Up), QStringLiteral("R104"));
    }

    // Typed and pasted text turns into capitals as it comes in, and Undo
    // takes back each step.
    void undoInRequestLine()
    {
        showTerminal();
        typeText(fTerm->Edit1, QStringLiteral("ping"));
        // Only the part before the line break is pasted. Its leading space is kept, which gives
        // "PING RSSI 1".
        QGuiApplication::clipboard()->setText(QStringLiteral(" rssi 1\nsecond line"));
        QTest::keyClick(fTerm->Edit1, Qt::Key_V, Qt::ControlModifier);
        QCOMPARE(fTerm->Edit1->text(), QStringLiteral("PING RSSI 1"));
        QVERIFY(fTerm->Edit1->isUndoAvailable());
        // One Ctrl+Z is expected to empty the line, typing and paste together, and Ctrl+Shift+Z to
        // bring both back. Small letters must not turn up as a step in between.
        QTest::keyClick(fTerm->Edit1, Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(fTerm->Edit1->text(), QString());
        QTest::keyClick(fTerm->Edit1, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
        QCOMPARE(fTerm->Edit1->text(), QStringLiteral("PING RSSI 1"));
    }

    // Ctrl+F opens the search; Enter finds the next match, Shift+Enter the
    // one before, both wrapping around, in any case of letters; while it is
    // open new lines do not move the view away from what was found.
    void search()
    {
        TraceToTerminal(QStringLiteral("SEND RSSI 1"), true, true);
        TraceToTerminal(QStringLiteral("RSSI 00:1A -40"), false, false);
        TraceToTerminal(QStringLiteral("other"), false, false);
        TraceToTerminal(QStringLiteral("rssi 00:1B -55"), false, false);
        showTerminal();
        QVERIFY(QTest::qWaitForWindowActive(fTerm));
        QTest::keyClick(fTerm, Qt::Key_F, Qt::ControlModifier);
        QVERIFY(fTerm->pFind->isVisible());
        QTRY_COMPARE(QApplication::focusWidget(), fTerm->eFind);
        QTest::keyClicks(fTerm->eFind, QStringLiteral("Rssi 00"));
        // The whole line of the match, or an empty string with nothing selected. The two matching
        // lines differ, so the text tells which one was found.
        auto found = [] {
            const QTextCursor c = fTerm->RichEdit1->textCursor();
            return c.hasSelection() ? c.block().text() : QString();
        };
        QTest::keyClick(fTerm->eFind, Qt::Key_Return);
        QCOMPARE(found(), QStringLiteral("RSSI 00:1A -40"));
        QCOMPARE(fTerm->RichEdit1->textCursor().selectedText(), QStringLiteral("RSSI 00"));
        QTest::keyClick(fTerm->eFind, Qt::Key_Return);
        QCOMPARE(found(), QStringLiteral("rssi 00:1B -55"));
        // With the search open, a new line must not move the caret to the end. The wait gives the
        // view time to do it wrongly.
        TraceToTerminal(QStringLiteral("newer"), false, false);
        QTest::qWait(60);
        QCOMPARE(found(), QStringLiteral("rssi 00:1B -55"));
        QTest::keyClick(fTerm->eFind, Qt::Key_Return); // wraps to the first
        QCOMPARE(found(), QStringLiteral("RSSI 00:1A -40"));
        QTest::keyClick(fTerm->eFind, Qt::Key_Return, Qt::ShiftModifier); // and back
        QCOMPARE(found(), QStringLiteral("rssi 00:1B -55"));
        fTerm->nFindPrevious->trigger();
        QCOMPARE(found(), QStringLiteral("RSSI 00:1A -40"));

        // A failed search returns false, leaves the last match selected and reports in the status
        // bar, not in a box.
        fTerm->eFind->setText(QStringLiteral("absent"));
        QVERIFY(!fTerm->FindInLog(false));
        QCOMPARE(found(), QStringLiteral("RSSI 00:1A -40"));
        QVERIFY(fTerm->statusBar()->currentMessage().contains(QStringLiteral("Не найдено")));

        QTest::keyClick(fTerm->eFind, Qt::Key_Escape);
        QVERIFY(!fTerm->pFind->isVisible());
        // Closing the search makes the view follow the newest line again.
        QTRY_VERIFY(fTerm->RichEdit1->textCursor().atEnd());
    }

    // "Время" and "HEX" add their columns beside the text and are kept
    // across runs; the log itself is unchanged.
    void viewOptions()
    {
        TraceToTerminal(QStringLiteral("GETVER"), true, true);
        TraceToTerminal(QStringLiteral("Зарит\x01"), false, false);
        showTerminal();
        // Measured before the columns are switched on. Both of them take their room from the text
        // area, times on its left and hex on its right.
        const int textWidth = fTerm->RichEdit1->viewport()->width();
        fTerm->nTimes->trigger();
        fTerm->nHex->trigger();
        QWidget* times = fTerm->RichEdit1->findChild<QWidget*>(QStringLiteral("TimesColumn"));
        QWidget* hex = fTerm->RichEdit1->findChild<QWidget*>(QStringLiteral("HexColumn"));
        QVERIFY(times && hex && times->isVisible() && hex->isVisible());
        QCOMPARE(fTerm->RichEdit1->viewport()->width(), textWidth - times->width() - hex->width());
        QVERIFY(times->geometry().right() < fTerm->RichEdit1->viewport()->geometry().left());
        QVERIFY(hex->geometry().left() > fTerm->RichEdit1->viewport()->geometry().right());
        QVERIFY(!fTerm->RichEdit1->grab().isNull()); // paints
        // The columns are drawn beside the text. Had they been written into the document, copying
        // and saving would contain them.
        QCOMPARE(TrafficLog()->toPlainText(), QStringLiteral("\nGETVER\nЗарит\x01"));

        DestroyApplicationWindows();
        CreateApplicationWindows();
        QVERIFY(fTerm->nTimes->isChecked() && fTerm->nHex->isChecked());
        QVERIFY(fTerm->RichEdit1->showTimes() && fTerm->RichEdit1->showHex());
        fTerm->nTimes->trigger();
        QVERIFY(!fTerm->RichEdit1->showTimes());
    }

    void hexColumn_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("sent");
        QTest::addColumn<int>("rows");
        QTest::addColumn<QStringList>("shown");
        // Bytes are shown in code page 1251, sixteen to a row, and only for received lines. Я is
        // DF there.
        QTest::newRow("received") << "Zarit" << false << 1 << QStringList{"5A 61 72 69 74"};
        QTest::newRow("code page 1251") << "Я\x01" << false << 1 << QStringList{"DF 01"};
        QTest::newRow("sent: none") << "PING" << true << 1 << QStringList{};
        // Eighteen bytes in a single row: sixteen are shown, and the mark stands for the other
        // two. With two rows the rest fits as 58 59, and exactly sixteen bytes get no mark.
        QTest::newRow("more than a row")
            << "0123456789abcdefXY" << false << 1
            << QStringList{"30 31 32 33 34 35 36 37 38 39 61 62 63 64 65 66…"};
        QTest::newRow("two rows") << "0123456789abcdefXY" << false << 2
                                  << QStringList{"30 31 32 33 34 35 36 37 38 39 61 62 63 64 65 66",
                                                 "58 59"};
        QTest::newRow("a full row")
            << "0123456789abcdef" << false << 1
            << QStringList{"30 31 32 33 34 35 36 37 38 39 61 62 63 64 65 66"};
    }
    void hexColumn()
    {
        QFETCH(QString, text);
        QFETCH(bool, sent);
        QFETCH(int, rows);
        QFETCH(QStringList, shown);
        TraceToTerminal(text, sent, sent);
        // Both functions are static and work on a text block, so no view is needed. For a sent
        // line the last block is the request, not the empty line before it.
        QCOMPARE(TLogView::HexRows(TLogView::HexOf(TrafficLog()->lastBlock()), rows), shown);
    }

    void openLogFolder()
    {
        // Takes over file URLs for the whole process, so no file manager opens and the address can
        // be checked.
        QDesktopServices::setUrlHandler(QStringLiteral("file"), this, "openUrl");
        opened.clear();
        fTerm->nOpenLogFolder->trigger();
        // Taken off before the first check, because a failing check returns at once and would
        // leave the handler pointing to this object.
        QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
        QCOMPARE(opened.size(), 1);
        QVERIFY(opened[0].toLocalFile().endsWith(QStringLiteral("/logs")));
        QVERIFY(QFileInfo(opened[0].toLocalFile()).isDir());
    }

    // The bound chosen in the menu holds with the view shown, at three times
    // its size and more: the newest line at the end and in view, the choice
    // kept for the next run.
    void scrollBackBoundShown()
    {
        showTerminal();
        QAction* small = fTerm->nLines->actions()[0];
        small->trigger();
        QCOMPARE(TTrafficLog::instance().maximumLines(), 10000);
        for (int i = 0; i < 31000; ++i) {
            TraceToTerminal(QStringLiteral("line %1").arg(i), i % 9 == 0, i % 9 == 0);
            // Lets the view work off its changes now and then, so the trimming is tested on a view
            // that is being updated.
            if (i % 500 == 0)
                QCoreApplication::processEvents();
        }
        QTRY_COMPARE(TrafficLog()->lastBlock().text(), QStringLiteral("line 30999"));
        // 31000 texts and 3445 empty lines before the sent ones are more than three times the
        // bound. The log may drop up to a hundred lines more than it has to, hence the lower limit
        // of 9900.
        QVERIFY(TrafficLog()->blockCount() <= 10000 && TrafficLog()->blockCount() >= 9900);
        QScrollBar* bar = fTerm->RichEdit1->verticalScrollBar();
        QTRY_VERIFY(bar->maximum() > 0 && bar->value() == bar->maximum());
        QTRY_VERIFY(fTerm->RichEdit1->textCursor().atEnd());
        QVERIFY(fTerm->RichEdit1->viewport()->rect().contains(fTerm->RichEdit1->cursorRect()));

        DestroyApplicationWindows();
        // The log object outlives the windows and would still hold 10000. Setting the default
        // first means that the 10000 found below was read from the settings.
        TTrafficLog::instance().setMaximumLines(TTrafficLog::kDefaultMaximumLines);
        CreateApplicationWindows();
        QCOMPARE(TTrafficLog::instance().maximumLines(), 10000);
        QVERIFY(fTerm->nLines->actions()[0]->isChecked());
        fTerm->nLines->actions()[1]->trigger();
        QCOMPARE(TTrafficLog::instance().maximumLines(), TTrafficLog::kDefaultMaximumLines);

        // A value that is no choice of the menu leaves the default.
        DestroyApplicationWindows();
        QSettings(QSettings::NativeFormat, QSettings::UserScope, "RFLinkSetup", "terminal")
            .setValue("maximumLines", 0);
        // 10 is neither the stored 0 nor the default, so the check shows that creating the windows
        // put the default back and didn't just leave the old value.
        TTrafficLog::instance().setMaximumLines(10);
        CreateApplicationWindows();
        QCOMPARE(TTrafficLog::instance().maximumLines(), TTrafficLog::kDefaultMaximumLines);
        QVERIFY(fTerm->nLines->actions()[1]->isChecked());
    }

    // A device sending long lines as fast as it can, with a screen reader's
    // bridge on (every change of the log then copies the text it adds, and
    // the views count the log's characters in an int): the log keeps within
    // its characters and lines, a long line is shown cut and marked, and the
    // process's memory stays bounded.
    void longLinesStayBounded_data()
    {
        QTest::addColumn<int>("length");
        QTest::addColumn<int>("count");
        // 130000 lines go past the default bound of 100 000 lines. The other rows aim at the
        // number of characters: 6000 lines of 65536 are some 393 million, about 750 MiB in UTF-16
        // if kept whole.
        QTest::newRow("short, past the line bound") << 30 << 130000;
        QTest::newRow("4 KB") << 4096 << 6000;
        QTest::newRow("64 KB") << 65536 << 6000;
    }
    void longLinesStayBounded()
    {
        QFETCH(int, length);
        QFETCH(int, count);
        QPlatformAccessibility* bridge =
            QGuiApplicationPrivate::platformIntegration()->accessibility();
        QVERIFY(bridge);
        bridge->setActive(true);
        // The bridge belongs to the whole process. The guard switches it off on a failed check
        // too, so the tests after this one run without it.
        const auto off = qScopeGuard([bridge] { bridge->setActive(false); });
        QVERIFY(QAccessible::isActive());
        showTerminal();
        QVERIFY(QAccessible::queryAccessibleInterface(fTerm->RichEdit1));

        const double before = rssMiB();
        const QString body(length, QLatin1Char('x'));
        // About two million characters between two passes of the event loop, and at most 1000
        // lines: 1000 for length 30, 488 for 4096 and 30 for 65536.
        const int perPass = std::clamp(2000000 / length, 1, 1000);
        for (int i = 0; i < count; ++i) {
            const QString n = QString::number(i) + QLatin1Char(' ');
            // The body is shortened by the length of the number, so each line has exactly the
            // given length and can still be told by its start.
            TraceToTerminal(n + body.left(length - n.size()), false, false);
            if (i % perPass == perPass - 1)
                QCoreApplication::processEvents();
        }
        QCoreApplication::processEvents();
        QTextDocument* doc = TrafficLog();
        QVERIFY2(doc->characterCount() <= TTrafficLog::kMaximumCharacters,
                 qPrintable(QString::number(doc->characterCount())));
        QVERIFY(doc->blockCount() <= TTrafficLog::kDefaultMaximumLines);
        const QString last = doc->lastBlock().text();
        QVERIFY(last.startsWith(QString::number(count - 1) + QLatin1Char(' ')));
        if (length > TTrafficLog::kMaximumShownLine) {
            // The mark is made from the full length of the line, not from the part shown.
            QVERIFY(last.endsWith(TTrafficLog::cutMark(length)));
            QCOMPARE(last.size(),
                     TTrafficLog::kMaximumShownLine + TTrafficLog::cutMark(length).size());
            // The hex column shows the device's bytes, not the mark.
            QCOMPARE(TLogView::HexOf(doc->lastBlock()).size(),
                     TTrafficLog::kMaximumShownLine * 3 - 1);
        } else {
            QCOMPARE(last.size(), length);
        }
#ifndef __SANITIZE_ADDRESS__ // whose quarantine keeps freed memory by design
        // Growth is compared, not the total, because the total depends on the platform and on the
        // tests that ran before.
        const double grown = rssMiB() - before;
        QVERIFY2(grown < 200, qPrintable(QStringLiteral("%1 MiB").arg(grown)));
#else
        Q_UNUSED(before);
#endif
    }

    // ------------------------------------------------------------ saving

    void saveReadsBackTheSame()
    {
        fillLog();
        showTerminal();
        const QList<Line> before = logLines();
        BoxWatcher boxes;
        QStringList filters;
        QString suffix;
        bool readOnlyOffered = true;
        const QString typed = tmp->filePath(QStringLiteral("log"));
        // The plan runs when the file dialog opens. The dialog is the first entry in the list of
        // boxes, with no text, and so the notice is looked up at index 1.
        boxes.plan([&](QWidget* w) {
            if (auto* d = qobject_cast<QFileDialog*>(w)) {
                filters = d->nameFilters();
                suffix = d->defaultSuffix();
                readOnlyOffered = d->testOption(QFileDialog::ReadOnly);
            }
            // The path is typed without an extension, and the file is then read with ".txt" added,
            // so this covers the default suffix too.
            typeAndAccept(w, typed);
        });
        fTerm->N2->trigger();
        QCOMPARE(boxes.texts().value(1), QStringLiteral("Лог-файл сохранен"));
        QCOMPARE(boxes.boxes[1].icon, QStringLiteral("information"));
        QCOMPARE(filters, QStringList({"Текстовые файлы (*.txt)", "Файлы RTF (*.rtf)",
                                       "Текст с временем (*.txt)"}));
        QCOMPARE(suffix, QStringLiteral("txt"));
        QVERIFY(!readOnlyOffered);

        const QByteArray rtf = readFile(typed + QStringLiteral(".txt"));
        QString error;
        const QList<Line> saved = readRtf(rtf, &error);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        // Compares text and type of each line, so a wrong escape, a lost line or a changed weight
        // shows up as a single differing entry.
        QCOMPARE(saved, before);
        QCOMPARE(logLines(), before);
    }

    // The window stays usable while a long log is saved: a key from the
    // window system reaches the request line, a second save (Ctrl+S, or
    // the call) is refused, the log cannot be cleared under the save, and
    // closing the window lets the save end whole.
    void saveKeepsTheWindowUsable()
    {
        showTerminal();
        fTerm->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(fTerm));
        // Below 100 000, so no line is trimmed and the file must hold every one of them.
        const int count = 90000; // within the bound of lines
        for (int i = 0; i < count; ++i) {
            TraceToTerminal(QStringLiteral("line %1").arg(i), false, false);
            if (i % 10000 == 0)
                QCoreApplication::processEvents();
        }
        fTerm->Edit1->setFocus();
        QWindow* window = fTerm->windowHandle();
        // Queued as the user's input is, delivered once the save lets it in.
        QWindowSystemInterface::handleKeyEvent<QWindowSystemInterface::AsynchronousDelivery>(
            window, QEvent::KeyPress, Qt::Key_Q, Qt::NoModifier, QStringLiteral("q"));
        QWindowSystemInterface::handleKeyEvent<QWindowSystemInterface::AsynchronousDelivery>(
            window, QEvent::KeyRelease, Qt::Key_Q, Qt::NoModifier, QStringLiteral("q"));
        bool typedWhileSaving = false, secondRefused = false, clearOff = false;
        // Runs inside SaveLogFile(), when the save lets events in and the queued "q" reaches the
        // line. If the save let nothing in, these flags would stay false.
        connect(fTerm->Edit1, &QLineEdit::textChanged, this, [&] {
            typedWhileSaving = !fTerm->N2->isEnabled();
            // Called in the middle of the first save. It must return false without creating the
            // file, which is looked for below.
            secondRefused = !fTerm->SaveLogFile(tmp->filePath(QStringLiteral("second.txt")));
            clearOff = !fTerm->N5->isEnabled();
            QWindowSystemInterface::handleKeyEvent<QWindowSystemInterface::AsynchronousDelivery>(
                window, QEvent::KeyPress, Qt::Key_S, Qt::ControlModifier);
            // Closing only hides the window, so the running save must go on to the last line.
            fTerm->close();
        });
        BoxWatcher boxes;
        const QString path = tmp->filePath(QStringLiteral("big.txt"));
        QVERIFY(fTerm->SaveLogFile(path, TfTerm::TLogFormat::PlainWithTimes));
        QCOMPARE(fTerm->Edit1->text(), QStringLiteral("Q"));
        QVERIFY(typedWhileSaving);
        QVERIFY(secondRefused);
        QVERIFY(clearOff);
        QVERIFY(!fTerm->isVisible());
        QVERIFY(!QFile::exists(tmp->filePath(QStringLiteral("second.txt"))));
        // Delivers the Ctrl+S if it is still queued. Without this, a dialog it opens would come
        // after the check.
        QCoreApplication::processEvents();
        QVERIFY(boxes.boxes.isEmpty()); // no dialog from the Ctrl+S
        const QList<QByteArray> lines = readFile(path).split('\n');
        // Each line ends in a line feed, so splitting gives one more piece, an empty one, after
        // the last. That is why the last line is at count - 1.
        QCOMPARE(lines.size(), count + 1);
        QVERIFY(lines[count - 1].endsWith(QByteArray("< line ") + QByteArray::number(count - 1)));
        // The two actions must come back after the save, or the log could be neither saved nor
        // cleared again.
        QVERIFY(fTerm->N2->isEnabled() && fTerm->N5->isEnabled());
    }

    // The dialog starts in the folder saved to last; where that is gone, in
    // the documents folder; where the desktop names one that was never made,
    // at home, never in the program's working folder.
    void saveDialogStartFolder_data()
    {
        QTest::addColumn<bool>("lastThere");
        QTest::addColumn<bool>("documentsThere");
        QTest::addColumn<QString>("expected");
        QTest::newRow("last folder") << true << true << "last";
        QTest::newRow("last one removed") << false << true << "documents";
        QTest::newRow("no documents folder") << false << false << "home";
    }
    void saveDialogStartFolder()
    {
        QFETCH(bool, lastThere);
        QFETCH(bool, documentsThere);
        QFETCH(QString, expected);
        const QString last = tmp->filePath(QStringLiteral("последняя"));
        const QString docs = tmp->filePath(QStringLiteral("Документы"));
        if (lastThere)
            QVERIFY(QDir().mkpath(last));
        if (documentsThere)
            QVERIFY(QDir().mkpath(docs));
        // Qt looks up the documents folder in this file, so the test can name one of its own.
        // XDG_CONFIG_HOME must be set for the test run.
        writeFile(qEnvironmentVariable("XDG_CONFIG_HOME") + QStringLiteral("/user-dirs.dirs"),
                  "XDG_DOCUMENTS_DIR=\"" + docs.toUtf8() + "\"\n");
        // Written after the windows were made, so the folder must be read later than that. In two
        // of the rows it names a folder that doesn't exist.
        QSettings(QSettings::NativeFormat, QSettings::UserScope, "RFLinkSetup", "terminal")
            .setValue("saveFolder", last);
        showTerminal();
        QString folder, name;
        BoxWatcher boxes;
        boxes.plan([&](QWidget* w) {
            if (auto* d = qobject_cast<QFileDialog*>(w)) {
                folder = d->directory().absolutePath();
                // The proposed name is read before the dialog is turned down, while the field
                // still exists.
                name = d->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->text();
            }
            reject(w);
        });
        fTerm->N2->trigger();
        const QString want = expected == "last"        ? last
                             : expected == "documents" ? docs
                                                       : QDir::homePath();
        QCOMPARE(folder, QDir(want).absolutePath());
        QVERIFY2(name.startsWith(QStringLiteral("Журнал ")), qPrintable(name));
    }

    // Each filter its own form and extension; the dialog starts in the
    // documents folder, later in the folder saved to, with a dated name.
    void saveFormats_data()
    {
        QTest::addColumn<int>("filter");
        QTest::addColumn<QString>("suffix");
        QTest::addColumn<bool>("rtf");
        QTest::newRow("rich text as .txt") << 0 << ".txt" << true;
        QTest::newRow("rich text as .rtf") << 1 << ".rtf" << true;
        QTest::newRow("plain text with times") << 2 << ".txt" << false;
    }
    void saveFormats()
    {
        QFETCH(int, filter);
        QFETCH(QString, suffix);
        QFETCH(bool, rtf);
        TraceToTerminal(QStringLiteral("GETVER"), true, true);
        TraceToTerminal(QStringLiteral("Зарит «база»"), false, false);
        showTerminal();
        // The documents folder as the desktop names it.
        const QString docs = tmp->filePath(QStringLiteral("Документы"));
        QVERIFY(QDir().mkpath(docs));
        writeFile(qEnvironmentVariable("XDG_CONFIG_HOME") + QStringLiteral("/user-dirs.dirs"),
                  "XDG_DOCUMENTS_DIR=\"" + docs.toUtf8() + "\"\n");
        const QList<Line> before = logLines();
        const QString typed = tmp->filePath(QStringLiteral("log"));
        QStringList folders, names;
        BoxWatcher boxes;
        auto choose = [&](QWidget* w) {
            if (auto* d = qobject_cast<QFileDialog*>(w)) {
                folders << d->directory().absolutePath();
                names << d->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->text();
                // selectNameFilter() changes the choice without the signal a user's click would
                // send, so filterSelected is emitted by hand. The program needs it to change the
                // extension.
                d->selectNameFilter(d->nameFilters()[filter]);
                emit d->filterSelected(d->nameFilters()[filter]);
            }
            typeAndAccept(w, typed);
        };
        boxes.plan(choose);
        fTerm->N2->trigger();
        QCOMPARE(boxes.texts().value(1), QStringLiteral("Лог-файл сохранен"));
        const QByteArray saved = readFile(typed + suffix);
        if (rtf) {
            QString error;
            QCOMPARE(readRtf(saved, &error), before);
        } else {
            // The empty line before a request has no time. The others start with hours to
            // milliseconds, then ">" for sent or "<" for received.
            static const QRegularExpression form(
                QStringLiteral("^\\n\\d\\d:\\d\\d:\\d\\d\\.\\d{3} > "
                               "GETVER\\n\\d\\d:\\d\\d:\\d\\d\\.\\d{3} < Зарит «база»\\n$"));
            QVERIFY2(form.match(QString::fromUtf8(saved)).hasMatch(), saved.constData());
        }
        QCOMPARE(folders.value(0), docs);
        // The last six characters are copied from the name itself. This pins the prefix, the date
        // and the length, but not those six characters.
        QCOMPARE(names.value(0),
                 QStringLiteral("Журнал ") +
                     QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd")) +
                     names.value(0).right(6));
        // The second dialog is only looked at and turned down. Its folder must be the one just
        // saved to, no longer the documents folder.
        boxes.plan([&](QWidget* w) {
            if (auto* d = qobject_cast<QFileDialog*>(w))
                folders << d->directory().absolutePath();
            reject(w);
        });
        fTerm->N2->trigger();
        QCOMPARE(folders.value(1), QDir(tmp->path()).absolutePath());
    }

    void saveDialogAsks_data()
    {
        QTest::addColumn<QString>("target"); // in the temporary folder
        QTest::addColumn<QString>("answer"); // to the dialog's own question, if any
        QTest::addColumn<QString>("question");
        QTest::addColumn<bool>("saved");
        QTest::newRow("existing file kept")
            << "old.txt"
            << "Нет"
            << "Файл \"old.txt\" уже существует.\r\nЗаменить его?" << false;
        QTest::newRow("existing file replaced")
            << "old.txt"
            << "Да"
            << "Файл \"old.txt\" уже существует.\r\nЗаменить его?" << true;
        // %1 stands for the folder and is filled in by the test, since the temporary folder has
        // another name in each run.
        QTest::newRow("missing folder")
            << "gone/log.txt"
            << "OK"
            << "Путь \"%1\" не существует.\r\nПроверьте правильность пути." << false;
        QTest::newRow("cancelled") << ""
                                   << ""
                                   << "" << false;
    }
    void saveDialogAsks()
    {
        QFETCH(QString, target);
        QFETCH(QString, answer);
        QFETCH(QString, question);
        QFETCH(bool, saved);
        fillLog();
        showTerminal();
        writeFile(tmp->filePath(QStringLiteral("old.txt")), "old");
        const QString path = tmp->filePath(target);
        BoxWatcher boxes;
        // An empty target is the user's cancel: no box may follow and nothing is written.
        if (target.isEmpty()) {
            boxes.plan(reject);
        } else {
            boxes.plan([&](QWidget* w) {
                typeAndAccept(w, path); // returns once the question is answered
                if (w->isVisible())
                    reject(w); // the dialog stayed open
            });
            // Answers the question that comes up while the path is being accepted. The plan for
            // the dialog itself is still running at that moment.
            boxes.planClick(answer);
        }
        fTerm->N2->trigger();
        QStringList expected;
        if (question.contains(QLatin1String("%1")))
            expected << question.arg(QDir::toNativeSeparators(QFileInfo(path).absolutePath()));
        else if (!question.isEmpty())
            expected << question;
        if (saved)
            expected << QStringLiteral("Лог-файл сохранен");
        QStringList seen = boxes.texts();
        seen.removeAll(QString()); // the dialog itself, once or twice
        QCOMPARE(seen, expected);
        // The old contents don't begin with an RTF header, so the header is there exactly when the
        // file was replaced.
        QCOMPARE(readFile(tmp->filePath(QStringLiteral("old.txt"))).startsWith("{\\rtf1"),
                 saved && target == "old.txt");
        QVERIFY(!QFile::exists(tmp->filePath(QStringLiteral("gone"))));
    }

    // The write fails after the file was chosen: the warning, the log as it
    // was, and an existing file left whole.
    void saveFailure_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::newRow("folder removed after the choice") << "folder";
        QTest::newRow("disk full over an existing file") << "full";
    }
    void saveFailure()
    {
        QFETCH(QString, fault);
        fillLog();
        showTerminal();
        const QList<Line> before = logLines();
        const QString folder = tmp->filePath(QStringLiteral("logs"));
        QVERIFY(QDir().mkpath(folder));
        const QString path = folder + QStringLiteral("/traffic.txt");
        if (fault == "full")
            writeFile(path, "old contents");

        BoxWatcher boxes;
        boxes.plan([&](QWidget* w) {
            // fileSelected comes after the dialog has accepted the path and before the program
            // starts to write, so the dialog's own check of the folder still passes.
            if (fault == "folder")
                connect(qobject_cast<QFileDialog*>(w), &QFileDialog::fileSelected, w,
                        [&] { QDir(folder).removeRecursively(); });
            typeAndAccept(w, path);
        });
        if (fault == "full")
            boxes.planClick(QStringLiteral("Да"));

        rlimit saved{};
        getrlimit(RLIMIT_FSIZE, &saved);
        // Going over the size limit raises SIGXFSZ, which ends the process by default. Ignored, it
        // turns into a failed write, just as a full disk would give.
        auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        if (fault == "full") {
            rlimit small = saved;
            // Only the soft limit is lowered, so it can be raised again afterwards. 64 bytes are
            // too few for the log's RTF text.
            small.rlim_cur = 64;
            setrlimit(RLIMIT_FSIZE, &small);
        }
        fTerm->N2->trigger();
        // Put back before the first check: the limit holds for every file of the process, and a
        // failed check would return with it still in force.
        setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, oldHandler);

        QCOMPARE(boxes.texts().last(), QStringLiteral("Ошибка при сохранении лог-файла"));
        QCOMPARE(boxes.boxes.last().icon, QStringLiteral("warning"));
        QCOMPARE(logLines(), before);
        if (fault == "full") {
            QCOMPARE(readFile(path), QByteArray("old contents"));
            // Nothing but the old file may be in the folder, so a temporary file left by the
            // failed save would be noticed.
            QCOMPARE(QDir(folder).entryList(QDir::Files), QStringList{"traffic.txt"});
        } else {
            // A failed save must not create the removed folder again.
            QVERIFY(!QFile::exists(folder));
        }
    }
};

RFLINK_TEST_MAIN(TestTerm)
#include "tst_term.moc"
