// The About box and the version block it reads from our own executable.
#include "TestMain.h"

#include "app/Unit1.h"
#include "platform/uVersionInfo.h"
#include "uVersionDefs.h"
#include "windows/uAbout.h"

#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>
#include <QtEndian>

// Checks how a version block is built and read back, and how the About box shows the version and
// behaves. Lookup rows describe a block as BlockContent, BuildVersionBlock turns it into bytes and
// FileVersionOfBlock reads the text out again; the executable rows put such bytes into a copied
// program, or damage a copy of this one, and ask ReadFileVersion. Every row runs between init and
// cleanup, which make and destroy the windows, so no dialog state passes from one row to the next.
// The dialog tests block in exec(), so a timer set beforehand acts as the user.
Q_DECLARE_METATYPE(verinfo::BlockContent)

namespace {

// Where the desktop would have been asked to open a URL.
class UrlSink : public QObject {
    Q_OBJECT
public:
    // In the order they were opened. links() compares the whole list with one expected address, so
    // a click that opened its link twice would fail too.
    QList<QUrl> urls;
public slots:
    // QDesktopServices calls this by its name, given as "open" in links(), with one QUrl, so it
    // has to stay a slot with that name and argument.
    void open(const QUrl& url) { urls << url; }
};

// These arrays have static storage, so the pointers content() passes on stay valid from the data
// function until the row is run.
constexpr verinfo::StringValue kOurs[] = {
    {u"CompanyName", u"Zarit"},
    {u"FileVersion", u"1.5.3.0"},
};
constexpr verinfo::StringValue kNoFileVersion[] = {
    {u"CompanyName", u"Zarit"},
    {u"ProductVersion", u"1.5.3.0"},
};
constexpr verinfo::StringValue kOther[] = {{u"FileVersion", u"9.8.7.6"}};
// A language and a code page. Written as four hex digits each they name the string table: 0x0419
// and 1251, which is 0x04E3, give the key 041904E3.
constexpr std::uint16_t kRussian1251[] = {0x0419, 1251};
// 1252 is 0x04E4, so this pair asks for the table 040904E4, which none of the rows supplies.
constexpr std::uint16_t kEnglish1252[] = {0x0409, 1252};
// 1200 is 0x04B0, hence the key 040904B0.
constexpr std::uint16_t kEnglishUnicode[] = {0x0409, 1200};
constexpr std::uint16_t kTwoTranslations[] = {0x0419, 1251, 0x0409, 1252};

// count is the number of strings, while words counts 16-bit words and not pairs: 2 for one
// translation, 4 for two.
verinfo::BlockContent content(const char16_t* table, const verinfo::StringValue* strings,
                              std::size_t count, const std::uint16_t* translation,
                              std::size_t words)
{
    return {{1, 5, 3, 0}, {1, 5, 3, 0}, table, strings, count, translation, words};
}

// The version resource inside a compiled .res file.
QByteArray versionResource(const QByteArray& res)
{
    // Walks the entries of the .res file from the start. Each begins with its data size and header
    // size, which give both the place of the data and the start of the next entry.
    qsizetype at = 0;
    // Twelve bytes cover what is read below: two 32-bit sizes, then the 16-bit type marker and the
    // 16-bit type number.
    while (at + 12 <= res.size()) {
        const auto* p = reinterpret_cast<const uchar*>(res.constData()) + at;
        const quint32 dataSize = qFromLittleEndian<quint32>(p);
        const quint32 headerSize = qFromLittleEndian<quint32>(p + 4);
        // A type is either a text or a number; 0xFFFF in the first word says that a number
        // follows.
        const bool numericType = qFromLittleEndian<quint16>(p + 8) == 0xFFFF;
        // 16 is the resource type RT_VERSION. The data begins behind the header, whose length
        // varies, so headerSize is used and not a constant.
        if (numericType && qFromLittleEndian<quint16>(p + 10) == 16)
            return res.mid(at + headerSize, dataSize);
        // Entries start on multiples of four. With at 32, a header of 32 and 5 bytes of data the
        // sum is 69, and the next entry starts at 72.
        at = (at + headerSize + dataSize + 3) & ~qsizetype(3);
    }
    // Nothing of that type was found; the caller checks for the empty result before it compares.
    return {};
}

} // namespace

class TestAbout : public QObject {
    Q_OBJECT
    QTemporaryDir tmp;

    // A copy of a foreign executable that carries the given block in our
    // section, or empty when the tools for it are missing.
    QString executableWith(const QByteArray& block, const QString& name)
    {
        // objcopy does the ELF editing. When it or /bin/true is not there the result is empty, and
        // readFileVersion skips the row instead of failing it.
        const QString objcopy = QStandardPaths::findExecutable(QStringLiteral("objcopy"));
        if (objcopy.isEmpty() || !QFile::exists(QStringLiteral("/bin/true")))
            return {};
        const QString blockFile = tmp.filePath(name + QStringLiteral(".bin"));
        QFile f(blockFile);
        // A short write counts as a failure too, or objcopy would add a cut block and the row
        // would test something else.
        if (!f.open(QIODevice::WriteOnly) || f.write(block) != block.size())
            return {};
        // Closing flushes the buffer; objcopy opens the file by name and has to find all of it
        // there.
        f.close();
        const QString out = tmp.filePath(name);
        // Waits for objcopy to end. A program that does not start or crashes gives a negative
        // number, so comparing with 0 covers those cases as well.
        const int rc = QProcess::execute(
            objcopy, {QStringLiteral("--add-section"),
                      QStringLiteral("%1=%2").arg(QLatin1String(kVersionSectionName), blockFile),
                      QStringLiteral("/bin/true"), out});
        return rc == 0 ? out : QString();
    }

    // A copy of this test's own executable, which carries the block, with one thing spoiled. A
    // negative cutAt keeps the full length and a negative patchAt changes no bytes, so each row
    // picks one kind of damage.
    QString damagedCopyOfOurselves(const QString& name, qint64 cutAt, qint64 patchAt = -1,
                                   QByteArray patch = {})
    {
        QFile self(QCoreApplication::applicationFilePath());
        if (!self.open(QIODevice::ReadOnly))
            return {};
        QByteArray bytes = self.readAll();
        if (cutAt >= 0)
            bytes.truncate(cutAt);
        // As many bytes are taken out as are put in, so the file keeps its length and everything
        // behind the patch stays at its offset.
        if (patchAt >= 0)
            bytes.replace(patchAt, patch.size(), patch);
        const QString out = tmp.filePath(name);
        QFile f(out);
        if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
            return {};
        return out;
    }

private slots:
    void init()
    {
        // The state is reset before the windows are created, so that they are built from the
        // starting values and not from what the last test left.
        ResetProgramState();
        CreateApplicationWindows();
    }
    void cleanup() { DestroyApplicationWindows(); }

    // ------------------------------------------------------ the version block

    void blockLookups_data()
    {
        QTest::addColumn<verinfo::BlockContent>("block");
        QTest::addColumn<QString>("fileVersion");
        QTest::newRow("ours") << content(u"041904E3", kOurs, 2, kRussian1251, 2) << "1.5.3.0";
        QTest::newRow("no FileVersion")
            << content(u"041904E3", kNoFileVersion, 2, kRussian1251, 2) << "";
        // The strings are there, but under 041904E3, while the translation asks for 040904E4: the
        // table found in the block must not be taken just because it is the only one.
        QTest::newRow("translation without its table")
            << content(u"041904E3", kOurs, 2, kEnglish1252, 2) << "";
        // The key comes from the translation, not from a fixed text.
        QTest::newRow("another translation with its table")
            << content(u"040904B0", kOther, 1, kEnglishUnicode, 2) << "9.8.7.6";
        // Only the first pair, 0419 and 1251, has its table here, so the answer shows that the
        // first one is looked up.
        QTest::newRow("first of two translations")
            << content(u"041904E3", kOurs, 2, kTwoTranslations, 4) << "1.5.3.0";
        QTest::newRow("key in lower case")
            << content(u"041904e3", kOurs, 2, kRussian1251, 2) << "1.5.3.0";
        // Without a translation there is no key to look for, and no default key is tried although
        // the table holds a FileVersion.
        QTest::newRow("no translation") << content(u"041904E3", kOurs, 2, nullptr, 0) << "";
    }
    void blockLookups()
    {
        QFETCH(verinfo::BlockContent, block);
        QFETCH(QString, fileVersion);
        QCOMPARE(FileVersionOfBlock(verinfo::BuildVersionBlock(block)), fileVersion);
    }

    // Bytes from a file are untrusted: cut or garbled blocks give an answer
    // (empty or not) and never read outside the block.
    void damagedBlocks()
    {
        const QByteArray good = ProgramVersionBlock();
        // Every shorter prefix, from no bytes to all but the last, must give an empty text; a
        // version is not accepted from a block that is cut only in its tail.
        for (qsizetype n = 0; n < good.size(); ++n)
            QCOMPARE(FileVersionOfBlock(good.left(n)), QString());
        // Steps over the block in 16-bit units and spoils one at a time, so lengths, types and
        // characters each get their turn as the damaged field.
        for (qsizetype at = 0; at + 1 < good.size(); at += 2) {
            for (quint16 v :
                 {quint16(0), quint16(1), quint16(6), quint16(0x7FFF), quint16(0xFFFF)}) {
                QByteArray bad = good;
                qToLittleEndian(v, bad.data() + at);
                const QString r = FileVersionOfBlock(bad);
                // A garbled character may still leave a readable version, so only the size is
                // bounded: an answer cannot have as many characters as the block has bytes.
                QVERIFY(r.size() < good.size());
            }
        }
    }

    // The block our program carries is the one the resource compiler makes
    // of the Windows resource script, byte for byte.
    void resourceScriptGivesTheSameBlock()
    {
        const QString rc = QStandardPaths::findExecutable(QStringLiteral("llvm-rc"));
        const QString cpp = QStandardPaths::findExecutable(QStringLiteral("cpp"));
        if (rc.isEmpty() || cpp.isEmpty())
            QSKIP("no resource compiler (llvm-rc) or C preprocessor here");
        const QString script = QFINDTESTDATA("../platform/RFLinkSetup.rc");
        QVERIFY(!script.isEmpty());
        // llvm-rc preprocesses only through clang, which a machine may lack;
        // the C preprocessor of the build toolchain does the same job.
        const QString preprocessed = tmp.filePath(QStringLiteral("RFLinkSetup.i.rc"));
        QProcess pp;
        // "-x c" makes cpp take the .rc file for C source, and "-P" leaves out the line markers,
        // which the resource compiler is not meant to see. The include folder holds the version
        // numbers the script uses.
        pp.start(cpp, {QStringLiteral("-x"), QStringLiteral("c"), QStringLiteral("-P"),
                       QStringLiteral("-I"), QStringLiteral(RFLINK_VERSION_DEFS_DIR), script,
                       QStringLiteral("-o"), preprocessed});
        QVERIFY(pp.waitForFinished(60000));
        QVERIFY2(pp.exitCode() == 0, pp.readAllStandardError().constData());
        const QString res = tmp.filePath(QStringLiteral("RFLinkSetup.res"));
        QProcess p;
        // The input is already preprocessed, and 65001 is the code page number of UTF-8, in which
        // its strings are read.
        p.start(rc, {QStringLiteral("/no-preprocess"), QStringLiteral("/C"),
                     QStringLiteral("65001"), QStringLiteral("/FO"), res, preprocessed});
        QVERIFY(p.waitForFinished(60000));
        QVERIFY2(p.exitCode() == 0, p.readAllStandardError().constData());
        QFile f(res);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray compiled = versionResource(f.readAll());
        QVERIFY(!compiled.isEmpty());
        // Compared as spaced hex, so that a difference is printed as readable bytes.
        QCOMPARE(compiled.toHex(' '), ProgramVersionBlock().toHex(' '));
        QCOMPARE(FileVersionOfBlock(compiled), QStringLiteral(RFLINK_VERSION_TEXT));
    }

    // ------------------------------------------------------ executables

    void readFileVersion_data()
    {
        QTest::addColumn<QString>("fixture");
        QTest::addColumn<QString>("fileVersion");
        QTest::newRow("this executable") << "self" << RFLINK_VERSION_TEXT;
        QTest::newRow("the program") << "program" << RFLINK_VERSION_TEXT;
        QTest::newRow("an executable without the block") << "/bin/true"
                                                         << "";
        QTest::newRow("no such file") << "missing"
                                      << "";
        QTest::newRow("not an executable") << "source"
                                           << "";
        QTest::newRow("a foreign executable given our block")
            << "foreign ours" << RFLINK_VERSION_TEXT;
        QTest::newRow("a foreign block without FileVersion") << "foreign bare"
                                                             << "";
        QTest::newRow("cut inside the header") << "cut 40"
                                               << "";
        QTest::newRow("cut before the section table") << "cut half"
                                                      << "";
        // The offset of the section table is overwritten with a number near the top of the 64-bit
        // range; see "bad shoff" below.
        QTest::newRow("section table far beyond the end") << "bad shoff"
                                                          << "";
    }
    void readFileVersion()
    {
        QFETCH(QString, fixture);
        QFETCH(QString, fileVersion);
        QString path = fixture;
        if (fixture == "self") {
            path = QCoreApplication::applicationFilePath();
        } else if (fixture == "program") {
            path = QCoreApplication::applicationDirPath() + QStringLiteral("/../RFLinkSetup");
            if (!QFile::exists(path))
                QSKIP("the program is not built beside the tests");
        } else if (fixture == "missing") {
            path = tmp.filePath(QStringLiteral("nothing-here"));
        } else if (fixture == "source") {
            path = QFINDTESTDATA("tst_about.cpp");
        } else if (fixture.startsWith("foreign")) {
            // The word after "foreign" picks the block, and further down it also names the file,
            // so the two rows write to different files.
            const QByteArray block = fixture.endsWith("ours")
                                         ? ProgramVersionBlock()
                                         : verinfo::BuildVersionBlock(content(
                                               u"041904E3", kNoFileVersion, 2, kRussian1251, 2));
            path = executableWith(block, fixture.section(' ', 1));
            if (path.isEmpty())
                QSKIP("objcopy is not available");
        } else if (fixture == "cut 40") {
            // In a 64-bit ELF header the offset of the section table starts at byte 40, so this
            // cut ends right before it.
            path = damagedCopyOfOurselves(QStringLiteral("cut40"), 40);
        } else if (fixture == "cut half") {
            path = damagedCopyOfOurselves(
                QStringLiteral("cuthalf"),
                QFileInfo(QCoreApplication::applicationFilePath()).size() / 2);
        } else if (fixture == "bad shoff") {
            QByteArray off(8, '\0');
            // 2^64 - 101. Adding the size of a table of two or more 64-byte entries passes 2^64
            // and wraps to a small number, so a bounds check that simply adds would let it
            // through.
            qToLittleEndian<quint64>(~quint64(0) - 100, off.data());
            path = damagedCopyOfOurselves(QStringLiteral("badshoff"), -1, 0x28, off);
        }
        // An empty path means that the fixture could not be made. Without this check the rows that
        // expect an empty version could pass without testing anything.
        QVERIFY(!path.isEmpty());
        QCOMPARE(ReadFileVersion(path), fileVersion);
    }

    void shortenVersion_data()
    {
        QTest::addColumn<QString>("version");
        QTest::addColumn<QString>("shown");
        QTest::newRow("last part 0") << "1.5.3.0"
                                     << "1.5.3";
        QTest::newRow("last two parts 0") << "1.5.0.0"
                                          << "1.5";
        QTest::newRow("only twice") << "2.0.0.0"
                                    << "2.0";
        QTest::newRow("other digit") << "1.5.3.7"
                                     << "1.5.3.7";
        QTest::newRow("ends in 10") << "1.5.3.10"
                                    << "1.5.3.10";
        // The text ends in the digit 0, but its last part is 30. Only a part that is 0 by itself
        // may go.
        QTest::newRow("ends in 30") << "1.5.30"
                                    << "1.5.30";
        QTest::newRow("one part") << "0"
                                  << "0";
        QTest::newRow("empty") << ""
                               << "";
    }
    void shortenVersion()
    {
        QFETCH(QString, version);
        QFETCH(QString, shown);
        QCOMPARE(ShortenVersion(version), shown);
    }

    // ------------------------------------------------------ the box

    void layoutAndVersion()
    {
        QCOMPARE(AboutBox->windowTitle(), QStringLiteral("О программе"));
        QCOMPARE(AboutBox->size(), QSize(298, 213));
        // Equal limits mean that the user cannot resize the box.
        QCOMPARE(AboutBox->minimumSize(), AboutBox->maximumSize());
        QCOMPARE(AboutBox->ProgramIcon->pixmap().size(), QSize(48, 48));
        QCOMPARE(AboutBox->ProductName->text(), QStringLiteral("Настройка Зарит-540-03"));
        QVERIFY(AboutBox->ProductName->font().bold());
        QVERIFY(AboutBox->Version->font().bold());
        QCOMPARE(AboutBox->Version->text(), QStringLiteral("Версия: " RFLINK_VERSION_SHOWN));
        QVERIFY(AboutBox->OKButton->isDefault());
        QCOMPARE(AboutBox->OKButton->text(), QStringLiteral("OK"));
        for (QLabel* l : {AboutBox->ProductName, AboutBox->Version, AboutBox->Comments,
                          AboutBox->Label1, AboutBox->Label2, AboutBox->Label3}) {
            // geometry() is relative to the parent widget, so this holds the labels to the panel's
            // own area.
            QVERIFY2(AboutBox->Panel1->rect().contains(l->geometry()), qPrintable(l->objectName()));
            QVERIFY2(l->width() >= l->sizeHint().width(),
                     qPrintable(l->objectName())); // not clipped
        }
    }

    void closes_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<int>("result");
        QTest::newRow("Esc with the focus on OK") << "esc" << int(mrCancel);
        QTest::newRow("Enter") << "enter" << int(mrOk);
        QTest::newRow("OK clicked") << "click" << int(mrOk);
    }
    void closes()
    {
        QFETCH(QString, how);
        QFETCH(int, result);
        bool modal = false;
        QTimer::singleShot(50, AboutBox, [&] {
            // Has to be noted while the box is open; once exec() has returned there is no modal
            // widget to ask for.
            modal = QApplication::activeModalWidget() == AboutBox;
            QWidget* focus = QApplication::focusWidget();
            if (how == "click")
                QTest::mouseClick(AboutBox->OKButton, Qt::LeftButton);
            else
                QTest::keyClick(focus ? focus : AboutBox,
                                how == "esc" ? Qt::Key_Escape : Qt::Key_Return);
        });
        // -1 is neither mrOk nor mrCancel, so a box that ignored the key ends the test with a
        // failed comparison instead of a hang.
        QTimer::singleShot(3000, AboutBox, [] { AboutBox->done(-1); }); // a safety net only
        QCOMPARE(AboutBox->exec(), result);
        QVERIFY(modal);
    }

    void menuShowsItModally()
    {
        bool modal = false;
        QTimer::singleShot(50, AboutBox, [&] {
            modal = QApplication::activeModalWidget() == AboutBox;
            AboutBox->OKButton->click();
        });
        // Returns only after the box is closed: the timer fires inside the box's own event loop,
        // and modal is checked right after this call.
        Form1->N7Click();
        QVERIFY(modal);
        QVERIFY(!AboutBox->isVisible());
    }

    void links_data()
    {
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("url");
        QTest::newRow("web site") << "Label2"
                                  << "https://www.example.org/zarit";
        QTest::newRow("e-mail") << "Label3"
                                << "mailto:support@example.org";
    }
    void links()
    {
        QFETCH(QString, label);
        QFETCH(QString, url);
        UrlSink sink;
        QDesktopServices::setUrlHandler(QStringLiteral("https"), &sink, "open");
        QDesktopServices::setUrlHandler(QStringLiteral("mailto"), &sink, "open");
        AboutBox->show();
        auto* l = AboutBox->findChild<QLabel*>(label);
        QVERIFY(l);
        QCOMPARE(l->palette().color(QPalette::WindowText), QColor(0, 0, 255));
        QVERIFY(l->font().underline());
        QCOMPARE(l->cursor().shape(), Qt::PointingHandCursor);
        QTest::mouseClick(l, Qt::LeftButton);
        // The handlers point at sink, a local object, so they are taken back before the
        // comparisons below, which leave the function when they fail.
        QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
        QDesktopServices::unsetUrlHandler(QStringLiteral("mailto"));
        AboutBox->hide();
        QCOMPARE(sink.urls, QList<QUrl>{QUrl(url)});
        // The web address is shown in full, the mail address without its scheme.
        QCOMPARE(l->text(), QUrl(url).toString().remove(QStringLiteral("mailto:")));
    }
};

RFLINK_TEST_MAIN(TestAbout)
#include "tst_about.moc"
