#include "port/uComSearch.h"

#include "link/uCommand.h"
#include "platform/CPort.h"
#include "platform/RxGif.h"
#include "port/uLineSettingsLists.h"
#include "ui/uDialogs.h"
#include "ui/uLog.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include <cstdlib>

namespace {
constexpr const char* kTagProperty = "Tag";

QPushButton* makeButton(QWidget* parent, const char* name, const QString& text)
{
    auto* b = new QPushButton(text, parent);
    b->setObjectName(QLatin1String(name));
    b->setFixedSize(75, 25);
    b->setAutoDefault(false);
    return b;
}
} // namespace

TfComSearch::TfComSearch(QWidget* parent) : TModalForm(parent)
{
    setObjectName(QStringLiteral("fComSearch"));
    setWindowTitle(QStringLiteral("Автонастройка"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);

    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(10, 10, 10, 10);
    v->setSpacing(8);
    Label5 =
        new QLabel(QStringLiteral("Устройство не отвечает.\nВозможно выбраны неверные параметры "
                                  "COM-порта.\nДля автоматической настройки параметров нажмите "
                                  "кнопку \"Поиск\""),
                   this);
    Label5->setObjectName(QStringLiteral("Label5"));
    Label5->setAlignment(Qt::AlignCenter);
    v->addWidget(Label5);

    // Disabled: the lists show what the sweep tries; nobody picks in them.
    GroupBox3 = new QGroupBox(this);
    GroupBox3->setObjectName(QStringLiteral("GroupBox3"));
    GroupBox3->setEnabled(false);
    auto* g = new QGridLayout(GroupBox3);
    g->setContentsMargins(10, 8, 10, 8);
    g->setHorizontalSpacing(12);
    g->setVerticalSpacing(5);
    cbBaudRate = new QComboBox(GroupBox3);
    cbByteSize = new QComboBox(GroupBox3);
    cbStopBits = new QComboBox(GroupBox3);
    cbParity = new QComboBox(GroupBox3);
    QComboBox* lists[] = {cbBaudRate, cbByteSize, cbStopBits, cbParity};
    const char* names[] = {"cbBaudRate", "cbByteSize", "cbStopBits", "cbParity"};
    const QString captions[] = {QStringLiteral("Скорость передачи данных"),
                                QStringLiteral("Данные"), QStringLiteral("Стоп биты"),
                                QStringLiteral("Контроль четности")};
    QLabel** labels[] = {&Label1, &Label2, &Label3, &Label4};
    for (int i = 0; i < 4; ++i) {
        lists[i]->setObjectName(QLatin1String(names[i]));
        lists[i]->setEditable(false);
        lists[i]->setMinimumWidth(180);
        *labels[i] = new QLabel(captions[i], GroupBox3);
        (*labels[i])->setObjectName(QStringLiteral("Label%1").arg(i + 1));
        (*labels[i])->setBuddy(lists[i]);
        g->addWidget(*labels[i], i, 0);
        g->addWidget(lists[i], i, 1);
    }
    LineSettings::Fill(cbBaudRate, cbByteSize, cbStopBits, cbParity);
    cbBaudRate->setCurrentIndex(1);
    // No selection, yet the list reads "8  бит" until something selects in it.
    cbByteSize->setPlaceholderText(LineSettings::DataBitsItems().at(1));
    cbByteSize->setCurrentIndex(-1);
    cbStopBits->setCurrentIndex(0);
    cbParity->setCurrentIndex(0);
    v->addWidget(GroupBox3);

    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    RxGif = new TRxGifAnimator(this, QSize(100, 28));
    RxGif->setObjectName(QStringLiteral("RxGif"));
    // Keeps its place in the row while hidden, so the buttons stay put.
    QSizePolicy keep = RxGif->sizePolicy();
    keep.setRetainSizeWhenHidden(true);
    RxGif->setSizePolicy(keep);
    RxGif->hide();
    row->addWidget(RxGif);
    // How far the sweep has come; the lists alone show only the combination.
    Progress = new QProgressBar(this);
    Progress->setObjectName(QStringLiteral("Progress"));
    Progress->setFormat(QStringLiteral("попытка %v из %m"));
    Progress->setAccessibleName(QStringLiteral("Ход поиска"));
    Progress->setFixedWidth(112);
    QSizePolicy keepBar = Progress->sizePolicy();
    keepBar.setRetainSizeWhenHidden(true);
    Progress->setSizePolicy(keepBar);
    Progress->hide();
    row->addWidget(Progress);
    row->addStretch(1);
    BitBtn1 = makeButton(this, "BitBtn1", QStringLiteral("Поиск"));
    BitBtn2 = makeButton(this, "BitBtn2", QStringLiteral("Отмена"));
    row->addWidget(BitBtn1);
    row->addWidget(BitBtn2);
    v->addLayout(row);
    v->setSizeConstraint(QLayout::SetFixedSize);

    setSearchTag(0);
    SetButtonModalResult(BitBtn2, mrNone);
    BindButton(BitBtn1, [this] { BitBtn1Click(); });
    BindButton(BitBtn2, [this] { BitBtn2Click(); });
}

int TfComSearch::SearchTag() const { return BitBtn1->property(kTagProperty).toInt(); }

void TfComSearch::setSearchTag(int tag) { BitBtn1->setProperty(kTagProperty, tag); }

void TfComSearch::resetSearchButton()
{
    Progress->hide();
    RxGif->hide();
    RxGif->SetAnimate(false);
    BitBtn1->setText(QStringLiteral("Поиск"));
    setSearchTag(0);
}

void TfComSearch::FormShow()
{
    resetSearchButton();
    if (m_port)
        LineSettings::SelectFromPort(cbBaudRate, cbByteSize, cbStopBits, cbParity, *m_port);
}

void TfComSearch::FormKeyDown(int key, Qt::KeyboardModifiers)
{
    if (key == Qt::Key_Escape)
        SetModalResult(mrCancel);
}

void TfComSearch::FormClose() { resetSearchButton(); }

void TfComSearch::BitBtn1Click()
{
    int tag = std::abs(SearchTag() - 1);
    // After its own stop request the button still reads "Прервать" while the
    // last try finishes; a press then repeats the stop instead of starting a
    // second sweep inside the first.
    if (m_sweeping)
        tag = 0;
    setSearchTag(tag);
    if (tag == 0) {
        AbortSearch = true;
        QCoreApplication::processEvents();
        return;
    }
    runSweep();
}

void TfComSearch::BitBtn2Click()
{
    if (BitBtn2->text() == QStringLiteral("OK"))
        SetModalResult(mrOk);
    else if (AbortSearch)
        SetModalResult(mrCancel);
    else
        AbortSearch = true;
}

TLineMode TfComSearch::listMode() const
{
    return LineSettings::ModeAt(cbBaudRate->currentIndex(), cbByteSize->currentIndex(),
                                cbStopBits->currentIndex(), cbParity->currentIndex());
}

void TfComSearch::showMode(const TLineMode& mode)
{
    cbByteSize->setCurrentIndex(LineSettings::DataBitsIndex(mode.dataBits));
    cbParity->setCurrentIndex(LineSettings::ParityIndex(mode.parity));
    cbStopBits->setCurrentIndex(LineSettings::StopBitsIndex(mode.stopBits));
    cbBaudRate->setCurrentIndex(LineSettings::BaudRateIndex(mode.baud));
}

void TfComSearch::traceTry()
{
    WriteTraceLog(QStringLiteral("bs=%1 pr=%2 sb=%3 br=%4")
                      .arg(cbByteSize->currentIndex())
                      .arg(cbParity->currentIndex())
                      .arg(cbStopBits->currentIndex())
                      .arg(cbBaudRate->currentIndex()),
                  false, true);
}

TfComSearch::TryOutcome TfComSearch::SearchTry(int bs, int pr, int sb, int br)
{
    cbByteSize->setCurrentIndex(bs);
    cbParity->setCurrentIndex(pr);
    cbStopBits->setCurrentIndex(sb);
    cbBaudRate->setCurrentIndex(br);
    traceTry();
    return LineSweep::SearchTry(*m_port, listMode());
}

bool TfComSearch::Trying(const TLineMode& mode, int number, int)
{
    // The lists show the combination being tried.
    showMode(mode);
    Progress->setValue(number);
    traceTry();
    return true;
}

void TfComSearch::Ended(bool found, const TLineMode&)
{
    Progress->hide();
    RxGif->hide();
    RxGif->SetAnimate(false);
    BitBtn1->setText(QStringLiteral("Поиск"));
    setSearchTag(0);

    // The lists show what was found: the baud rate tried, the format the
    // PONG reported (the window's host put it there).
    if (found) {
        BitBtn2->setText(QStringLiteral("OK"));
        SetButtonModalResult(BitBtn2, mrOk);
        // The next key accepts what was found (Enter) rather than leaving it
        // on the search button.
        BitBtn2->setFocus(Qt::OtherFocusReason);
        ShowInfo(StepOps::SweepFoundText());
    } else {
        BitBtn2->setText(QStringLiteral("Отмена"));
        SetButtonModalResult(BitBtn2, mrCancel);
        if (!AbortSearch)
            ShowWarning(StepOps::SweepFailedText());
    }
}

void TfComSearch::runSweep()
{
    struct Running {
        bool& flag;
        explicit Running(bool& f) : flag(f) { flag = true; }
        ~Running() { flag = false; }
    } running(m_sweeping);

    TComPort* port = m_port;
    if (!port)
        return;
    BitBtn1->setText(QStringLiteral("Прервать"));
    RxGif->show();
    RxGif->SetAnimate(true);
    QCoreApplication::processEvents();

    const int savedIndex[] = {cbBaudRate->currentIndex(), cbByteSize->currentIndex(),
                              cbStopBits->currentIndex(), cbParity->currentIndex()};
    Progress->setRange(0, int(LineSweep::Modes().size()));
    Progress->setValue(0);
    Progress->show();

    // A failing port is handled inside; port and lists stay as the failure
    // left them, and FormClose puts the search button and the animation back.
    switch (StepOps::SweepLineModes(*port, *this).outcome) {
    case StepOps::TSweepOutcome::PortLost:
    case StepOps::TSweepOutcome::Stopped: SetModalResult(mrCancel); return;
    case StepOps::TSweepOutcome::Found:
        // A close asked for during the sweep (Esc, the close box) would
        // report Cancel for a port that now runs at the found settings: it
        // ends as a success instead, so the base is identified at them.
        if (ModalResult() != mrNone)
            SetModalResult(mrOk);
        return;
    case StepOps::TSweepOutcome::NotFound:
        cbBaudRate->setCurrentIndex(savedIndex[0]);
        cbByteSize->setCurrentIndex(savedIndex[1]);
        cbStopBits->setCurrentIndex(savedIndex[2]);
        cbParity->setCurrentIndex(savedIndex[3]);
        // Idle again: a banner the base sends late still identifies it, as
        // before the sweep.
        PendingCommand = ckVersion;
        return;
    }
}
