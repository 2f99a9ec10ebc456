// Renders the wizard's steps and windows to PNG files, driven through the
// real program on the emulated base: rflink-screenshots [folder]
#include "app/Unit1.h"
#include "emulator/PtyEmulator.h"
#include "link/uSession.h"
#include "platform/TComComboBox.h"
#include "port/uComSearch.h"
#include "port/uComSettings.h"
#include "tools/HeadlessRun.h"
#include "ui/uDialogs.h"
#include "windows/uAbout.h"
#include "windows/uReportForm.h"
#include "windows/uSignalHistoryForm.h"
#include "windows/uTerm.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QProcess>
#include <QThread>
#include <QTimer>
#include <QToolButton>
#include <cstdio>

namespace {
void settle(int ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(5);
    }
}

void shot(QWidget* w, const QDir& dir, const QString& name)
{
    settle(150);
    const QString path = dir.filePath(name);
    if (w->grab().save(path))
        std::printf("%s\n", qPrintable(path));
    else
        std::fprintf(stderr, "could not write %s\n", qPrintable(path));
}
// As a desktop theme with large fonts sets them: the application font and
// fonts of their own for several widget classes.
void setThemeFonts(int pointSize)
{
    QFont big(QStringLiteral("DejaVu Sans"));
    big.setPointSize(pointSize);
    QApplication::setFont(big);
    for (const char* cls :
         {"QMenu", "QMenuBar", "QMessageBox", "QLabel", "QPushButton", "QCheckBox", "QRadioButton",
          "QToolButton", "QAbstractItemView", "QHeaderView", "QComboMenuItem", "QTipLabel"})
        QApplication::setFont(big, cls);
}
} // namespace

int main(int argc, char** argv)
{
    HeadlessRun headless;
    QApplication app(argc, argv);
    // rflink-screenshots [folder] [--theme-font POINTS]
    QString folder = QStringLiteral("docs/screenshots");
    int themePoints = 0;
    const QStringList args = QCoreApplication::arguments();
    const char* usage = "usage: rflink-screenshots [folder] [--theme-font POINTS]\n"
                        "Renders the wizard's steps and windows on the emulated base to PNG files\n"
                        "in folder (docs/screenshots when none is given).\n";
    for (int i = 1; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--help") || args[i] == QLatin1String("-h")) {
            std::fputs(usage, stdout);
            return 0;
        }
        if (args[i] == QLatin1String("--theme-font")) {
            themePoints = i + 1 < args.size() ? args[++i].toInt() : 0;
            if (themePoints <= 0) {
                std::fprintf(stderr, "rflink-screenshots: --theme-font needs POINTS\n%s", usage);
                return 2;
            }
        } else if (args[i].startsWith(QLatin1Char('-'))) {
            // Never taken for a folder: pictures written into "--thme-font".
            std::fprintf(stderr, "rflink-screenshots: unknown option %s\n%s", qPrintable(args[i]),
                         usage);
            return 2;
        } else {
            folder = args[i];
        }
    }
    const QDir dir(folder);
    QDir().mkpath(dir.path());

    emu::PtyEmulator emulator;
    emulator.setPacing(false);
    emulator.setSearchTimeMs(300);
    if (!emulator.start())
        return 1;
    TComPort::AddExtraPort(emulator.slavePath());

    // Any message box on the way is answered, so the run never stops.
    QTimer boxes;
    QObject::connect(&boxes, &QTimer::timeout, [] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget()))
            box->accept();
    });
    boxes.start(50);

    InitDialogTitle();
    if (themePoints > 0)
        setThemeFonts(themePoints);
    CreateApplicationWindows();
    if (themePoints > 0)
        setThemeFonts(themePoints); // as a change of the desktop's settings brings them again
    Form1->SelectPort(emulator.slavePath());
    Form1->show();
    shot(Form1, dir, QStringLiteral("step1.png"));

    Form1->bbNextClick();
    Form1->bbOpenClick();
    shot(Form1, dir, QStringLiteral("step2.png"));

    Form1->bbNextClick();
    shot(Form1, dir, QStringLiteral("step3.png"));
    // The mode the base runs at, written again: the report tells of it.
    Form1->bbWriteClick();

    Form1->bbNextClick();
    Form1->bbReconfigClick();
    settle(300);
    Form1->sbRSSI->click();
    settle(3000);
    shot(Form1, dir, QStringLiteral("step4.png"));

    // The history while polling goes on: levels that drift, a subscriber
    // that loses its link for a while, another that stops answering.
    emulator.setDrift(true, 7);
    ShowSignalHistoryWindow();
    fSignalHistory->cbRange->setCurrentIndex(0);
    settle(6000);
    QList<emu::Subscriber> subs = emu::DeviceModel::sampleSubscribers(4);
    subs[2].linked = false;
    emulator.setSubscribers(subs);
    emulator.setScriptedReply("SEND RSSI 3", QByteArray());
    settle(5000);
    emulator.setSubscribers(emu::DeviceModel::sampleSubscribers(4));
    emulator.clearScriptedReplies();
    settle(5000);
    fSignalHistory->cbAlign->setCurrentIndex(1);
    shot(fSignalHistory, dir, QStringLiteral("signal-history.png"));
    fSignalHistory->hide();
    settle(1100);
    Form1->sbRSSI->click();
    settle(1500);

    // A sample commissioning report of this session, and its first page.
    Session().remarks = QStringLiteral("Объект: котельная № 3, ул. Заводская, 12\n"
                                       "Инженер: И. И. Петров");
    const QString report = dir.filePath(QStringLiteral("report.pdf"));
    QString error;
    if (SaveReport(CollectReportData(), report, TReportFormat::Pdf, &error)) {
        std::printf("%s\n", qPrintable(report));
        QProcess::execute(QStringLiteral("pdftoppm"),
                          {QStringLiteral("-png"), QStringLiteral("-r"), QStringLiteral("60"),
                           QStringLiteral("-singlefile"), report,
                           dir.filePath(QStringLiteral("report"))});
    } else {
        std::fprintf(stderr, "could not write %s: %s\n", qPrintable(report), qPrintable(error));
    }

    Form1->N3Click();
    fTerm->nTimes->setChecked(true);
    shot(fTerm, dir, QStringLiteral("terminal.png"));
    fTerm->hide();

    fComSettings->FillFromPort(*Form1->ComPort);
    fComSettings->show();
    shot(fComSettings, dir, QStringLiteral("port-settings.png"));
    fComSettings->hide();
    fComSearch->show();
    shot(fComSearch, dir, QStringLiteral("auto-search.png"));
    fComSearch->hide();
    AboutBox->show();
    shot(AboutBox, dir, QStringLiteral("about.png"));
    AboutBox->hide();

    DestroyApplicationWindows();
    return 0;
}
