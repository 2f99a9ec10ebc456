/*
 * Builds the main window of a four-step wizard that configures a device over a serial port, and
 * starts and ends the program around it. The constructor creates the port and the controls;
 * FormCreate, called separately, loads the stored port settings and shows the first step. Page
 * changes run through ShowPage, which pairs the leaving and entering reactions and uses
 * m_activePage to tell its own changes from outside ones. CreateApplicationWindows and
 * DestroyApplicationWindows make and delete the global windows in opposite orders. On Unix, a quit
 * signal passes through a socket pair into the event loop and ends in N5Click.
 */
#include "app/Unit1.h"

#include "app/uWindowHost.h"
#include "link/uCommand.h"
#include "link/uRxLineBuffer.h"
#include "link/uSession.h"
#include "platform/RxGif.h"
#include "platform/TComComboBox.h"
#include "platform/uRegistry.h"
#include "port/uComSearch.h"
#include "port/uComSettings.h"
#include "port/uConnectProgress.h"
#include "port/uLineSettingsLists.h"
#include "signal/uDrawRSSI.h"
#include "signal/uSignalHistory.h"
#include "steps/uDeviceTable.h"
#include "ui/uButtonKeys.h"
#include "ui/uDialogs.h"
#include "ui/uLog.h"
#include "ui/uTopmost.h"
#include "windows/uAbout.h"
#include "windows/uReportForm.h"
#include "windows/uSignalHistoryForm.h"
#include "windows/uTerm.h"

#include <QAbstractButton>
#include <QApplication>
#include <QButtonGroup>
#include <QCloseEvent>
#include <QComboBox>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLibraryInfo>
#include <QMenuBar>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QSocketNotifier>
#include <QTabBar>
#include <QTabWidget>
#include <QToolButton>
#include <QTranslator>
#include <QVBoxLayout>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <csignal>
#include <sys/socket.h>
#include <unistd.h>
#endif

// Set by CreateApplicationWindows and null again after DestroyApplicationWindows. The quit-signal
// code tests Form1 for this; N3Click and N7Click rely on their windows being there.
TForm1* Form1 = nullptr;
TfComSettings* fComSettings = nullptr;
TfTerm* fTerm = nullptr;
TAboutBox* AboutBox = nullptr;
TfComSearch* fComSearch = nullptr;

namespace {
// Starts from the application font as it is at the time of the call, so the application font has
// to be set before the window is built. An empty family list keeps that font's own families.
QFont pixelFont(int px, bool bold = false, const QStringList& families = {})
{
    QFont f = QApplication::font();
    if (!families.isEmpty())
        f.setFamilies(families);
    f.setPixelSize(px);
    f.setBold(bold);
    return f;
}

QLabel* makeLabel(QWidget* parent, const QString& name, const QString& text, int px, int height)
{
    auto* l = new QLabel(text, parent);
    l->setObjectName(name);
    // Labels may carry the device's own words (the banner): never markup.
    l->setTextFormat(Qt::PlainText);
    l->setFont(pixelFont(px));
    l->setWordWrap(true);
    l->setAlignment(Qt::AlignCenter);
    // Zero or a negative height leaves the label's height to its layout: step 1 passes -1 for the
    // text that fills the page, step 2 passes fixed heights.
    if (height > 0)
        l->setFixedHeight(height);
    return l;
}

QPushButton* makeButton(QWidget* parent, const QString& name, const QString& text, QSize size)
{
    auto* b = new QPushButton(text, parent);
    b->setObjectName(name);
    b->setFixedSize(size);
    b->setAutoDefault(false);
    return b;
}

// The fixed illustration at the left of the wizard: a base and its
// subscribers linked over the air.
QPixmap drawIllustration()
{
    // At the screen's pixel density: sharp on a scaled screen.
    const qreal dpr = qApp->devicePixelRatio();
    // The pixmap is sized in device pixels but painted in logical ones: at a ratio of 2 it holds
    // 328 x 628 pixels while the coordinates below still run to 164 x 314.
    QPixmap pm(QSize(164, 314) * dpr);
    pm.setDevicePixelRatio(dpr);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient g(0, 0, 0, 314);
    g.setColorAt(0, QColor(16, 48, 96));
    g.setColorAt(1, QColor(40, 110, 170));
    // pm.rect() is in device pixels, so on a scaled screen it is larger than the logical area; the
    // excess is clipped and the gradient still ends at 314.
    p.fillRect(pm.rect(), g);
    const QPointF base(82, 230);
    const QPointF subs[] = {{34, 70}, {82, 44}, {130, 70}, {130, 140}};
    p.setPen(QPen(QColor(255, 255, 255, 110), 1.5, Qt::DashLine));
    for (const QPointF& s : subs)
        p.drawLine(base, s);
    p.setPen(Qt::NoPen);
    for (const QPointF& s : subs) {
        p.setBrush(QColor(230, 240, 255));
        p.drawRoundedRect(QRectF(s.x() - 14, s.y() - 9, 28, 18), 3, 3);
        p.setBrush(QColor(60, 200, 90));
        p.drawEllipse(QPointF(s.x() + 8, s.y() - 3), 2, 2);
    }
    p.setBrush(QColor(255, 210, 80));
    p.drawRoundedRect(QRectF(base.x() - 24, base.y() - 14, 48, 28), 4, 4);
    p.setPen(QPen(QColor(255, 210, 80), 2));
    p.drawLine(QPointF(base.x(), base.y() + 14), QPointF(base.x(), 290));
    p.drawLine(QPointF(base.x() - 30, 290), QPointF(base.x() + 30, 290));
    return pm;
}
} // namespace

// The order matters: the port must exist before buildStep2 hands it to ComComboBox1, and
// buildFocusChain comes after the steps because it links controls from the frame and from steps 2
// to 4. The stored settings are not read here but in FormCreate.
TForm1::TForm1(QWidget* parent)
    : QMainWindow(parent, Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                              Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint)
{
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QStringLiteral("Настройка Зарит-540-03"));
    ComPort = new TComPort(this);
    ComPort->OnRxChar = [this](int count) { ComPortRxChar(count); };
    ShowConnectingOf(ComPort, this);
    RegisterWindowHost(this);
    BtnTimer = new QTimer(this);
    BtnTimer->setObjectName(QStringLiteral("BtnTimer"));
    connect(BtnTimer, &QTimer::timeout, this, &TForm1::BtnTimerTimer);

    buildMenu();
    buildFrame();
    buildStep1();
    buildStep2();
    buildStep3();
    buildStep4();
    buildFocusChain();

    // The window sees every key before the focused control.
    qApp->installEventFilter(this);
}

// The event filter goes first, so that no key press is handled by a window being taken down. The
// port and the controls are children, deleted after this body, so FormDestroy can still use them.
TForm1::~TForm1()
{
    qApp->removeEventFilter(this);
    FormDestroy();
    UnregisterWindowHost();
}

void TForm1::buildMenu()
{
    N1 = menuBar()->addMenu(QStringLiteral("Файл"));
    N1->setObjectName(QStringLiteral("N1"));
    N9 = N1->addAction(QStringLiteral("Сохранить отчёт…"), this, &TForm1::N9Click);
    N9->setObjectName(QStringLiteral("N9"));
    N1->addSeparator();
    N5 = N1->addAction(QStringLiteral("Выход"), this, &TForm1::N5Click);
    N5->setObjectName(QStringLiteral("N5"));
    N5->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    N2 = menuBar()->addMenu(QStringLiteral("Сервис"));
    N2->setObjectName(QStringLiteral("N2"));
    COM2 = N2->addAction(QStringLiteral("Настройки COM-порта"), this, &TForm1::COM2Click);
    COM2->setObjectName(QStringLiteral("COM2"));
    N4 = N2->addSeparator();
    N4->setObjectName(QStringLiteral("N4"));
    N3 = N2->addAction(QStringLiteral("Терминал"), this, &TForm1::N3Click);
    N3->setObjectName(QStringLiteral("N3"));
    N8 = N2->addAction(QStringLiteral("История сигнала"), this, &ShowSignalHistoryWindow);
    N8->setObjectName(QStringLiteral("N8"));
    N6 = menuBar()->addMenu(QStringLiteral("Справка"));
    N6->setObjectName(QStringLiteral("N6"));
    N7 = N6->addAction(QStringLiteral("О программе"), this, &TForm1::N7Click);
    N7->setObjectName(QStringLiteral("N7"));
    N7->setShortcut(QKeySequence(Qt::Key_F1));
}

// Of the client area's 358 pixels in height, Panel2 takes 42 and Panel3, the one with a stretch,
// gets the remaining 316. The button bar is exact too: margins of 8 and 9 around 25-pixel buttons
// make 42.
void TForm1::buildFrame()
{
    auto* client = new QWidget(this);
    client->setObjectName(QStringLiteral("ClientArea"));
    client->setFixedSize(586, 358);
    setCentralWidget(client);
    auto* v = new QVBoxLayout(client);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);

    Panel3 = new QFrame(client);
    Panel3->setObjectName(QStringLiteral("Panel3"));
    Panel3->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    auto* h = new QHBoxLayout(Panel3);
    h->setContentsMargins(1, 1, 1, 1);
    h->setSpacing(0);
    Image1 = new QLabel(Panel3);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setFixedSize(164, 314);
    Image1->setPixmap(drawIllustration());
    Image1->setAccessibleName(QStringLiteral("Базовое устройство и абоненты"));
    h->addWidget(Image1);
    PageControl1 = new QTabWidget(Panel3);
    PageControl1->setObjectName(QStringLiteral("PageControl1"));
    PageControl1->setDocumentMode(true);
    h->addWidget(PageControl1, 1);
    v->addWidget(Panel3, 1);

    const QString titles[] = {QStringLiteral("Шаг 1"), QStringLiteral("Шаг 2"),
                              QStringLiteral("Шаг 3"), QStringLiteral("Шаг 4")};
    // Addresses of the fields, so that the loop can create each page and store it in its own
    // member. Page index i belongs to TabSheet(i + 1), the mapping that runPageReaction and
    // PageAction depend on.
    QWidget** sheets[] = {&TabSheet1, &TabSheet2, &TabSheet3, &TabSheet4};
    for (int i = 0; i < 4; ++i) {
        *sheets[i] = new QWidget(PageControl1);
        (*sheets[i])->setObjectName(QStringLiteral("TabSheet%1").arg(i + 1));
        PageControl1->addTab(*sheets[i], titles[i]);
    }
    // Connected after the tabs are added: the first addTab makes a page current and emits this
    // signal, at a time when the navigation buttons do not exist yet.
    connect(PageControl1, &QTabWidget::currentChanged, this, &TForm1::onPageChanged);
    // Only the wizard's buttons and handlers change the page, so that no
    // step is entered past its gate: the tabs (hidden, or shown after a
    // failed start) only show where the wizard is, and never take the focus
    // or a click; the page control's Ctrl+Tab is held back (eventFilter).
    PageControl1->tabBar()->setEnabled(false);
    PageControl1->tabBar()->setFocusPolicy(Qt::NoFocus);
    PageControl1->setFocusPolicy(Qt::NoFocus);

    Panel2 = new QFrame(client);
    Panel2->setObjectName(QStringLiteral("Panel2"));
    Panel2->setFixedHeight(42);
    auto* bar = new QHBoxLayout(Panel2);
    bar->setContentsMargins(8, 8, 8, 9);
    bbStart = makeButton(Panel2, QStringLiteral("bbStart"), QStringLiteral("В начало"), {75, 25});
    bbBack = makeButton(Panel2, QStringLiteral("bbBack"), QStringLiteral("<< Назад"), {75, 25});
    bbNext = makeButton(Panel2, QStringLiteral("bbNext"), QStringLiteral("Далее >>"), {75, 25});
    bar->addWidget(bbStart);
    bar->addStretch(1);
    bar->addWidget(bbBack);
    bar->addSpacing(6);
    bar->addWidget(bbNext);
    bbStart->setEnabled(false);
    bbBack->setEnabled(false);
    connect(bbStart, &QPushButton::clicked, this, &TForm1::bbStartClick);
    connect(bbBack, &QPushButton::clicked, this, &TForm1::bbBackClick);
    connect(bbNext, &QPushButton::clicked, this, &TForm1::bbNextClick);
    v->addWidget(Panel2);

    // Ties the window to its size hint, so the user cannot resize it; with the client area fixed
    // above, the wizard's layout keeps its measures.
    layout()->setSizeConstraint(QLayout::SetFixedSize);
}

// The object returned is a QLabel behind a QWidget pointer. buildStep3 casts it back to QLabel, so
// a change of the class created here has to be carried over to that cast.
QWidget* TForm1::buildHeader(QWidget* page, const QString& text, const QString& name)
{
    auto* header = new QLabel(text, page);
    header->setObjectName(name);
    header->setFixedHeight(36);
    header->setAutoFillBackground(true);
    QPalette pal = header->palette();
    pal.setColor(QPalette::Window, QColor(128, 128, 128));
    pal.setColor(QPalette::WindowText, Qt::white);
    header->setPalette(pal);
    header->setFont(
        pixelFont(19, true,
                  {QStringLiteral("Times New Roman"), QStringLiteral("Liberation Serif"),
                   QStringLiteral("DejaVu Serif")}));
    header->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    return header;
}

void TForm1::buildStep1()
{
    auto* v = new QVBoxLayout(TabSheet1);
    v->setContentsMargins(0, 0, 0, 0);
    v->addWidget(buildHeader(TabSheet1, QStringLiteral(" Шаг 1. Включение абонентских устройств"),
                             QStringLiteral("Header1")));
    auto* text = makeLabel(
        TabSheet1, QStringLiteral("Label1"),
        QStringLiteral("Включите питание всех абонентов \"ЗАРИТ-540\"\n(не более 4).\n \nПосле "
                       "включения последнего устройства необходимо выждать не менее 1 минуты, "
                       "прежде чем перейти к следующему шагу."),
        13, -1);
    text->setContentsMargins(12, 8, 12, 8);
    v->addWidget(text, 1);
}

void TForm1::buildStep2()
{
    auto* v = new QVBoxLayout(TabSheet2);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);
    v->addWidget(buildHeader(TabSheet2, QStringLiteral(" Шаг 2. Включение базового устройства"),
                             QStringLiteral("Header2")));
    Label5 = makeLabel(TabSheet2, QStringLiteral("Label5"),
                       QStringLiteral("Убедитесь, что базовое устройство \"ЗАРИТ-540\" включено и "
                                      "подключено к COM-порту компьютера."),
                       13, 61);
    Label5->setContentsMargins(8, 0, 8, 0);
    v->addWidget(Label5);
    Label4 = makeLabel(TabSheet2, QStringLiteral("Label4"),
                       QStringLiteral("Выберите COM-порт, к которому подключено базовое "
                                      "устройство, и нажмите кнопку \"Открыть\"."),
                       13, 53);
    Label4->setContentsMargins(8, 0, 8, 0);
    v->addWidget(Label4);

    Panel4 = new QFrame(TabSheet2);
    Panel4->setObjectName(QStringLiteral("Panel4"));
    Panel4->setFixedHeight(41);
    auto* h = new QHBoxLayout(Panel4);
    h->setContentsMargins(8, 0, 8, 0);
    h->addStretch(1);
    ComComboBox1 = new TComComboBox(Panel4);
    ComComboBox1->setObjectName(QStringLiteral("ComComboBox1"));
    ComComboBox1->setFixedWidth(129);
    // The list must know its port before RefreshPorts and SelectPortName are called at the end of
    // this method.
    ComComboBox1->SetComPort(ComPort);
    ComComboBox1->setAccessibleName(QStringLiteral("COM-порт"));
    // Screen readers on Linux announce a list by its label, not by its
    // accessible name; Label4 above says the same at length, so the label
    // is for them only and the page keeps its look.
    auto* portLabel = new QLabel(QStringLiteral("COM-порт"), Panel4);
    portLabel->setObjectName(QStringLiteral("lComPort"));
    portLabel->setBuddy(ComComboBox1);
    portLabel->hide();
    h->addWidget(ComComboBox1);
    bbOpen = makeButton(Panel4, QStringLiteral("bbOpen"), QStringLiteral("Открыть"), {79, 25});
    bbOpen->setToolTip(QStringLiteral("Открыть/закрыть COM-порт"));
    h->addWidget(bbOpen);
    BitBtn1 = makeButton(Panel4, QStringLiteral("BitBtn1"), QStringLiteral("Обновить"), {79, 25});
    BitBtn1->setToolTip(QStringLiteral("Обновить список COM-портов"));
    h->addWidget(BitBtn1);
    h->addStretch(1);
    v->addWidget(Panel4);

    Label6 = makeLabel(TabSheet2, QStringLiteral("Label6"),
                       QStringLiteral("Если это первое включение устройства, требуется некоторое "
                                      "время\nдля его самонастройки. Подождите..."),
                       11, 50);
    v->addWidget(Label6);
    v->addStretch(1);
    lVersion =
        makeLabel(TabSheet2, QStringLiteral("lVersion"), QStringLiteral("COM-порт закрыт"), 13, 36);
    v->addWidget(lVersion);
    // Sets the colour as well as the text; makeLabel gave the label the default colour.
    SetVersionLabel(QStringLiteral("COM-порт закрыт"), clRed);

    // The list is filled when the window is built; it selects the port's
    // name when that is present.
    ComComboBox1->RefreshPorts();
    ComComboBox1->SelectPortName();

    // activated reports a choice made by the user, not one made by code, so the selection just
    // above and those in SelectPort and FormCreate do not run ComComboBox1Change.
    connect(ComComboBox1, QOverload<int>::of(&QComboBox::activated), this,
            [this](int) { ComComboBox1Change(); });
    connect(BitBtn1, &QPushButton::clicked, this, &TForm1::BitBtn1Click);
    connect(bbOpen, &QPushButton::clicked, this, &TForm1::bbOpenClick);
}

void TForm1::buildStep3()
{
    auto* v = new QVBoxLayout(TabSheet3);
    v->setContentsMargins(0, 0, 0, 6);
    // The static cast holds because buildHeader creates a QLabel.
    Label13 = static_cast<QLabel*>(
        buildHeader(TabSheet3, QStringLiteral(" Шаг 3. Настройка режима работы устройства"),
                    QStringLiteral("Label13")));
    v->addWidget(Label13);

    auto* body = new QVBoxLayout;
    body->setContentsMargins(8, 0, 8, 0);
    RadioGroup1 = new QGroupBox(QStringLiteral(" Шаблоны настроек "), TabSheet3);
    RadioGroup1->setObjectName(QStringLiteral("RadioGroup1"));
    RadioGroup1Items = new QButtonGroup(RadioGroup1);
    RadioGroup1Items->setExclusive(true);
    auto* grid = new QGridLayout(RadioGroup1);
    grid->setContentsMargins(8, 4, 8, 4);
    const QString items[] = {
        QStringLiteral("Протокол \"2.0\""), QStringLiteral("Протокол \"Зарит\""),
        QStringLiteral("Протокол \"BG-PDE\""), QStringLiteral("Пользовательские настройки")};
    for (int i = 0; i < 4; ++i) {
        auto* rb = new QRadioButton(items[i], RadioGroup1);
        rb->setObjectName(QStringLiteral("RadioGroup1Item%1").arg(i));
        // The button's id is its place in items, 0 to 3, and that id is what RadioGroupIndex
        // returns and SetRadioGroupIndex takes. Reordering the items changes the meaning of every
        // index passed around.
        RadioGroup1Items->addButton(rb, i);
        // Two columns, filled top to bottom.
        grid->addWidget(rb, i % 2, i / 2);
    }
    // idClicked comes from a click, not from setChecked, which is why SetRadioGroupIndex calls
    // RadioGroup1Click itself.
    connect(RadioGroup1Items, &QButtonGroup::idClicked, this, [this](int) { RadioGroup1Click(); });
    body->addWidget(RadioGroup1);

    GroupBox3 = new QGroupBox(TabSheet3);
    GroupBox3->setObjectName(QStringLiteral("GroupBox3"));
    auto* g = new QGridLayout(GroupBox3);
    g->setContentsMargins(8, 6, 8, 6);
    g->setVerticalSpacing(4);
    cbBaudRate = new QComboBox(GroupBox3);
    cbByteSize = new QComboBox(GroupBox3);
    cbStopBits = new QComboBox(GroupBox3);
    cbParity = new QComboBox(GroupBox3);
    const QString labels[] = {QStringLiteral("Скорость передачи данных"), QStringLiteral("Данные"),
                              QStringLiteral("Стоп биты"), QStringLiteral("Контроль четности")};
    QComboBox* lists[] = {cbBaudRate, cbByteSize, cbStopBits, cbParity};
    const char* names[] = {"cbBaudRate", "cbByteSize", "cbStopBits", "cbParity"};
    for (int i = 0; i < 4; ++i) {
        auto* l = new QLabel(labels[i], GroupBox3);
        l->setObjectName(QStringLiteral("Label%1").arg(7 + i));
        l->setBuddy(lists[i]);
        lists[i]->setObjectName(QLatin1String(names[i]));
        lists[i]->setEditable(false);
        g->addWidget(l, i, 0);
        g->addWidget(lists[i], i, 1);
        // The lambda outlives the local array, so it captures a copy of the pointer;
        // cbBaudRateChange serves all four lists and learns from it which one was changed.
        QComboBox* list = lists[i];
        connect(list, QOverload<int>::of(&QComboBox::activated), this,
                [this, list](int) { cbBaudRateChange(list); });
    }
    g->setColumnStretch(1, 1);
    // The lists are filled first, since an index can be selected only once its entry exists.
    // Selecting by code emits no activated signal, so these defaults do not count as a change by
    // the user.
    LineSettings::Fill(cbBaudRate, cbByteSize, cbStopBits, cbParity);
    cbBaudRate->setCurrentIndex(1);
    cbByteSize->setCurrentIndex(1);
    cbStopBits->setCurrentIndex(0);
    cbParity->setCurrentIndex(0);
    body->addWidget(GroupBox3);

    auto* row = new QHBoxLayout;
    row->addStretch(1);
    bbWrite =
        makeButton(TabSheet3, QStringLiteral("bbWrite"), QStringLiteral("Записать"), {75, 25});
    connect(bbWrite, &QPushButton::clicked, this, &TForm1::bbWriteClick);
    row->addWidget(bbWrite);
    body->addLayout(row);
    v->addLayout(body);
    v->addStretch(1);
}

void TForm1::buildStep4()
{
    auto* v = new QVBoxLayout(TabSheet4);
    v->setContentsMargins(0, 0, 0, 4);
    v->setSpacing(4);
    Panel1 = new QFrame(TabSheet4);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    auto* hl = new QHBoxLayout(Panel1);
    hl->setContentsMargins(0, 0, 0, 0);
    hl->addWidget(buildHeader(Panel1, QStringLiteral(" Шаг 4. Конфигурация сети"),
                              QStringLiteral("Header4")));
    Image2 = new QLabel(Panel1);
    Image2->setObjectName(QStringLiteral("Image2"));
    // The signal pictures are copies of this one: drawn at the screen's
    // pixel density, they stay sharp when the desktop is scaled.
    Image2->setPixmap(QPixmap::fromImage(MakeSignalTemplate(qApp->devicePixelRatio())));
    // The size is taken in logical pixels, not in the pixmap's own. FormCreate later reads this
    // width and height for the table's cells, which works although the label is hidden, because
    // the size is fixed here.
    Image2->setFixedSize(Image2->pixmap().deviceIndependentSize().toSize());
    Image2->hide();
    v->addWidget(Panel1);

    auto* tools = new QHBoxLayout;
    tools->setContentsMargins(4, 0, 4, 0);
    tools->setSpacing(4);
    bbReconfig =
        makeButton(TabSheet4, QStringLiteral("bbReconfig"), QStringLiteral("Поиск сети"), {95, 25});
    tools->addWidget(bbReconfig);
    lProcess = new QLabel(QStringLiteral("Процесс может занять длительное время, подождите..."),
                          TabSheet4);
    lProcess->setObjectName(QStringLiteral("lProcess"));
    lProcess->setFixedSize(202, 31);
    lProcess->setWordWrap(true);
    lProcess->hide();
    tools->addWidget(lProcess);
    tools->addStretch(1);
    RxGif = new TRxGifAnimator(TabSheet4, QSize(100, 28));
    RxGif->setObjectName(QStringLiteral("RxGif"));
    RxGif->setAccessibleName(QStringLiteral("Идёт поиск сети"));
    RxGif->hide();
    tools->addWidget(RxGif);
    sbRSSI = new QToolButton(TabSheet4);
    sbRSSI->setObjectName(QStringLiteral("sbRSSI"));
    sbRSSI->setCheckable(true);
    sbRSSI->setFixedSize(27, 27);
    sbRSSI->setFocusPolicy(Qt::StrongFocus);
    sbRSSI->setToolTip(QStringLiteral("Индикатор уровня сигнала"));
    sbRSSI->setAccessibleName(QStringLiteral("Индикатор уровня сигнала"));
    {
        // Released: grey bars; pressed: green bars.
        QIcon icon;
        for (int state = 0; state < 2; ++state) {
            QPixmap pm(QSize(19, 19) * qApp->devicePixelRatio());
            pm.setDevicePixelRatio(qApp->devicePixelRatio());
            pm.fill(Qt::transparent);
            QPainter p(&pm);
            const QColor c = state ? QColor(0, 160, 0) : QColor(110, 110, 110);
            // Four bars on a common baseline: top 16 - 4i plus height 2 + 4i is 18 for each. The
            // first is 2 high and starts at y 16, the last is 14 high and starts at y 4.
            for (int i = 0; i < 4; ++i)
                p.fillRect(2 + i * 4, 16 - i * 4, 3, 2 + i * 4, c);
            // With both states in one icon, the button changes its picture with its checked state,
            // without any code in the handler.
            icon.addPixmap(pm, QIcon::Normal, state ? QIcon::On : QIcon::Off);
        }
        sbRSSI->setIcon(icon);
        sbRSSI->setIconSize(QSize(19, 19));
    }
    tools->addWidget(sbRSSI);
    sbHistory = MakeSignalHistoryButton(TabSheet4);
    connect(sbHistory, &QToolButton::clicked, this, &ShowSignalHistoryWindow);
    tools->addWidget(sbHistory);
    sbReport = MakeReportButton(TabSheet4);
    connect(sbReport, &QToolButton::clicked, this, &TForm1::N9Click);
    tools->addWidget(sbReport);
    bbTest = makeButton(TabSheet4, QStringLiteral("bbTest"), QStringLiteral("Тест"), {67, 28});
    bbTest->setToolTip(QStringLiteral("Тест соединений"));
    tools->addWidget(bbTest);
    v->addLayout(tools);

    Panel5 = new QFrame(TabSheet4);
    Panel5->setObjectName(QStringLiteral("Panel5"));
    Panel5->setFixedSize(410, 206);
    auto* pl = new QVBoxLayout(Panel5);
    pl->setContentsMargins(0, 0, 0, 0);
    ListView1 = new TDeviceTable(Panel5);
    ListView1->setObjectName(QStringLiteral("ListView1"));
    ListView1->setAccessibleName(QStringLiteral("Таблица устройств сети"));
    pl->addWidget(ListView1);
    auto* center = new QHBoxLayout;
    center->addStretch(1);
    center->addWidget(Panel5);
    center->addStretch(1);
    v->addLayout(center);
    v->addStretch(1);

    connect(bbReconfig, &QPushButton::clicked, this, &TForm1::bbReconfigClick);
    connect(bbTest, &QPushButton::clicked, this, &TForm1::bbTestClick);
    // On the pressed state, whatever changed it: a click, Space, or a screen
    // reader's toggle action (which does not click).
    connect(sbRSSI, &QToolButton::toggled, this, &TForm1::sbRSSIClick);
}

void TForm1::buildFocusChain()
{
    // One chain through every page's controls, then the navigation buttons;
    // Tab skips the hidden pages, so each page cycles through its own
    // controls and the three buttons.
    QList<QWidget*> chain{ComComboBox1, bbOpen, BitBtn1};
    // Taken from the group rather than from fields, as the radio buttons have none; they come in
    // the order they were added.
    for (QAbstractButton* b : RadioGroup1Items->buttons())
        chain << b;
    chain << cbBaudRate << cbByteSize << cbStopBits << cbParity << bbWrite;
    chain << bbReconfig << sbRSSI << sbHistory << sbReport << bbTest << ListView1;
    chain << bbStart << bbBack << bbNext;
    // setTabOrder links one pair at a time, so the pairs must be set from front to back: (0, 1),
    // then (1, 2), and so on, each starting from the control placed last.
    for (int i = 1; i < chain.size(); ++i)
        setTabOrder(chain[i - 1], chain[i]);
}

// Chooses the control that should have the focus on a page, from which buttons are enabled at the
// moment of the call. The answer can therefore differ before and after the page's show reaction.
// An index outside 0 to 3 gives null, which focusPageAction accepts.
QWidget* TForm1::PageAction(int index) const
{
    switch (index) {
    case 0: return bbNext;
    // While "Далее >>" is disabled, the step still waits for the port to be opened, so the focus
    // goes to the button that does it; step 3 works the same way with bbWrite.
    case 1: return bbNext->isEnabled() ? static_cast<QWidget*>(bbNext) : bbOpen;
    case 2: return bbNext->isEnabled() ? static_cast<QWidget*>(bbNext) : bbWrite;
    // Never "Выход", which "Далее >>" becomes here.
    case 3: return bbReconfig->isEnabled() ? static_cast<QWidget*>(bbReconfig) : ListView1;
    default: return nullptr;
    }
}

// The colour is kept nowhere but in the label's palette, and VersionColour reads it back from
// there. A style sheet or another way of colouring the label would break that pair.
void TForm1::SetVersionLabel(const QString& text, const QColor& colour)
{
    lVersion->setText(text);
    QPalette pal = lVersion->palette();
    pal.setColor(QPalette::WindowText, colour);
    lVersion->setPalette(pal);
}

QColor TForm1::VersionColour() const { return lVersion->palette().color(QPalette::WindowText); }

int TForm1::RadioGroupIndex() const { return RadioGroup1Items->checkedId(); }

// Does what a click on the radio button would do: checks it and runs the reaction. Asking for the
// index already checked does nothing, so the reaction does not run a second time.
void TForm1::SetRadioGroupIndex(int index)
{
    if (index == RadioGroupIndex())
        return;
    if (QAbstractButton* b = RadioGroup1Items->button(index))
        b->setChecked(true);
    RadioGroup1Click();
}

// The name goes to the port first, because the list is then rebuilt and made to select the port's
// name.
void TForm1::SelectPort(const QString& name)
{
    ComPort->Port = name;
    ComComboBox1->RefreshPorts();
    ComComboBox1->SelectPortName();
}

// ---------------------------------------------------------------- start-up

void TForm1::FormCreate()
{
    // Opened before anything touches the port, and closed in FormDestroy.
    OpenTraceLog();
    try {
        ListView1->resize(ListView1->width() + 1, ListView1->height());
        ListView1->resize(ListView1->width() - 1, ListView1->height());
        // The hidden Image2 is the measure for the signal pictures: the link column is its width
        // plus 10 pixels and each row exactly its height. LayoutColumns runs after this width is
        // set.
        ListView1->setColumnWidth(TDeviceTable::colLink, Image2->width() + 10);
        ListView1->verticalHeader()->setDefaultSectionSize(Image2->height());
        ListView1->LayoutColumns();

        // The port is closed before its settings are replaced by the stored ones.
        ComPort->Close();
        // The settings lie under a subkey named after the port object, so renaming that object
        // loses sight of what was stored. With no such key, as on a first start, the port keeps
        // its defaults.
        const QString key = kRegistryPath + QStringLiteral("\\") + ComPort->objectName();
        if (RegistryKeyExists(key)) {
            ComPort->LoadSettings(kRegistryPath);
            // A stored device path that the system does not list but that is
            // there (given once with --port) stays the choice.
            const QString& port = ComPort->Port;
            if (port.startsWith(QLatin1Char('/')) && QFileInfo::exists(port) &&
                ComComboBox1->findText(port, Qt::MatchFixedString | Qt::MatchCaseSensitive) < 0) {
                // Registering the path comes before the refresh, which rebuilds the list;
                // SelectPortName below can then find the entry.
                TComPort::AddExtraPort(port);
                ComComboBox1->RefreshPorts();
            }
        }
        ComComboBox1->SelectPortName();
    } catch (const EComPort& e) {
        // A port failure ends the start-up here: the tab bar stays visible, and neither ShowPage
        // nor the reset of PendingCommand below is reached.
        HandlePortFailure(e.Message());
        return;
    }
    PageControl1->tabBar()->hide();
    ShowPage(0);
    PendingCommand = ckNone;
}

// Runs from the destructor. Signal polling is stopped before the port is closed, so that the
// polling does not lose the port under it.
void TForm1::FormDestroy()
{
    StopSignalPollingForShutdown();
    CloseTraceLog();
    // The catch keeps a port failure from leaving the destructor, where an escaping exception
    // would end the process.
    try {
        ComPort->StoreSettings(kRegistryPath);
        ComPort->Close();
    } catch (const EComPort& e) {
        HandlePortFailure(e.Message());
    }
}

// Refuses to close while SignalThread is set, leaving it to the user to stop the polling. The
// menu's exit does not ask: N5Click stops the polling itself.
bool TForm1::FormCloseQuery()
{
    if (SignalThread) {
        ShowInfo(QStringLiteral("Перед выходом из пограммы необходимо остановить опрос"));
        return false;
    }
    return true;
}

void TForm1::closeEvent(QCloseEvent* e)
{
    // Ignoring the event is what keeps the window open; the window's close button and "Далее >>"
    // on the last step both come through here.
    if (!FormCloseQuery()) {
        e->ignore();
        return;
    }
    e->accept();
    // Closing the main window ends the program, also with the terminal open.
    SetApplicationTerminated(true);
    QCoreApplication::quit();
}

// Also the way out for a quit signal, so it must not wait for an answer: it stops the polling
// instead of refusing, and hides the window rather than calling close().
void TForm1::N5Click()
{
    StopSignalPollingForShutdown();
    SetApplicationTerminated(true);
    hide();
    QCoreApplication::quit();
}

// show() alone does not bring forward a terminal that is already open behind another window; raise
// and activateWindow do.
void TForm1::N3Click()
{
    fTerm->show();
    fTerm->raise();
    fTerm->activateWindow();
}

void TForm1::N7Click() { AboutBox->exec(); }

bool TForm1::eventFilter(QObject* watched, QEvent* e)
{
    // Returning true consumes the press before the tab widget handles it. Backtab is tested as
    // well because Qt reports Shift+Tab as a key of its own.
    if (e->type() == QEvent::KeyPress && watched == PageControl1) {
        // The page control would turn the page on Ctrl+Tab / Ctrl+Shift+Tab.
        auto* ke = static_cast<QKeyEvent*>(e);
        if ((ke->key() == Qt::Key_Tab || ke->key() == Qt::Key_Backtab) &&
            (ke->modifiers() & Qt::ControlModifier))
            return true;
    }
    if (e->type() == QEvent::KeyPress) {
        // The filter sits on the application, so it sees events for objects that are not widgets
        // and for other windows; both are left out here. A press that a control does not accept is
        // passed on to its parent and comes through again, so FormKeyDown can run several times
        // for one key and has to bear repetition.
        auto* w = qobject_cast<QWidget*>(watched);
        if (w && w->window() == this && (w == this || isAncestorOf(w))) {
            auto* ke = static_cast<QKeyEvent*>(e);
            FormKeyDown(ke->key(), ke->modifiers());
        }
    }
    return QMainWindow::eventFilter(watched, e);
}

void TForm1::FormKeyDown(int key, Qt::KeyboardModifiers shift)
{
    // Drops modifiers such as the keypad flag before the exact comparison: Ctrl+N matches,
    // Ctrl+Shift+N does not.
    const Qt::KeyboardModifiers held =
        shift & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier);
    // Enables "Далее >>" on whatever step is shown, without regard to that step's own condition;
    // the show reaction of a later page may set the button anew.
    if (key == Qt::Key_N && held == Qt::ControlModifier)
        bbNext->setEnabled(true);
}

// -------------------------------------------------------------- navigation

void TForm1::runPageReaction(int index, bool shown)
{
    // Steps 2 and 3 have no reaction to being left, and an index outside the four pages does
    // nothing.
    switch (index) {
    case 0: shown ? TabSheet1Show() : TabSheet1Hide(); break;
    case 1:
        if (shown)
            TabSheet2Show();
        break;
    case 2:
        if (shown)
            TabSheet3Show();
        break;
    case 3: shown ? TabSheet4Show() : TabSheet4Hide(); break;
    default: break;
    }
}

// Leaves the old page, then enters the new one, in that order because both touch the same buttons.
// From step 1 to 2, TabSheet1Hide first enables "В начало" and "<< Назад". Called for the page
// already shown, it runs both reactions: ShowPage(0) on step 1 enables those two buttons and
// disables them again.
void TForm1::ShowPage(int index)
{
    const int old = m_activePage;
    runPageReaction(old, false);
    // Must be set before setCurrentIndex, which emits currentChanged at once: onPageChanged then
    // finds the index equal and returns. The other way round, the reactions would run twice.
    m_activePage = index;
    PageControl1->setCurrentIndex(index);
    // The focus goes to the page's next action. Step 4 talks to the device
    // as it is shown, with the event loop running: the focus leaves the
    // button just pressed ("Далее >>", now "Выход") before that. The other
    // steps decide first whether "Далее >>" may be pressed.
    if (index == 3)
        focusPageAction(index);
    runPageReaction(index, true);
    // A reaction that runs the event loop can let another ShowPage through. That inner call has
    // already placed the focus for its own page, so this one must not move it.
    if (m_activePage != index)
        return;
    // Step 4's automatic test disabled its buttons for a while, which
    // passed the focus on to the history button, which stays enabled, or
    // to the table; it comes back.
    if (index != 3 || !focusWidget() || focusWidget() == ListView1 || focusWidget() == sbHistory)
        focusPageAction(index);
}

void TForm1::focusPageAction(int index)
{
    if (QWidget* w = PageAction(index))
        w->setFocus(Qt::OtherFocusReason);
}

void TForm1::onPageChanged(int index)
{
    // Changes that do not come through ShowPage (the failure recovery, a
    // click on a visible tab) run the same reactions.
    if (index == m_activePage || index < 0)
        return;
    // The tab widget has already turned the page, so setCurrentIndex inside changes nothing, and
    // the old page's leaving reaction runs after the turn instead of before it.
    ShowPage(index);
}

void TForm1::bbStartClick() { ShowPage(0); }

void TForm1::bbBackClick()
{
    const int i = PageControl1->currentIndex();
    if (i > 0)
        ShowPage(i - 1);
}

void TForm1::bbNextClick()
{
    // On the fourth page the index is 3 and the count 4, so the button closes the window through
    // closeEvent, which may refuse. On the other pages it moves one step on.
    const int i = PageControl1->currentIndex();
    if (i == PageControl1->count() - 1) {
        close();
        return;
    }
    ShowPage(i + 1);
}

// Step 1 has nothing before it and no condition to meet, hence the fixed button states.
// TabSheet1Hide undoes the first two; bbNext is left to the page entered next.
void TForm1::TabSheet1Show()
{
    bbStart->setEnabled(false);
    bbBack->setEnabled(false);
    bbNext->setEnabled(true);
}

void TForm1::TabSheet1Hide()
{
    bbStart->setEnabled(true);
    bbBack->setEnabled(true);
}

// ----------------------------------------------------------------- windows

QFont DesignedFont()
{
    QFont f = QApplication::font();
    // The families are tried in order, so a system without the first takes a substitute. The size
    // is in pixels, like the fixed sizes of the controls, so the text does not grow with the
    // screen's dots per inch.
    f.setFamilies({QStringLiteral("MS Sans Serif"), QStringLiteral("Liberation Sans"),
                   QStringLiteral("DejaVu Sans")});
    f.setPixelSize(11);
    return f;
}

void HoldDesignedFont(QWidget* window)
{
    const QFont f = DesignedFont();
    // Without a window, the font becomes the application's, which pixelFont and DesignedFont take
    // as their starting point.
    if (!window) {
        QApplication::setFont(f);
        return;
    }
    // A platform theme gives some classes fonts of their own (a 16 pt desktop
    // font reaches buttons, lists, radio buttons and table headers), and they
    // win over the application font, also when they come later with a change
    // of the desktop's settings. The wizard's fixed layout is drawn for the
    // one font: set on the window, it is inherited by every control in it.
    // Menus and pop-up lists are windows of their own and size to their text.
    window->setFont(f);
}

void InstallQtTranslator()
{
    // Qt's own texts (context menus, file dialogs) in Russian like the rest,
    // whatever the desktop's language.
    static QTranslator* translator = nullptr;
    // The pointer is set before loading, so a failed load is not tried again on later calls; Qt's
    // texts then stay untranslated and the program goes on.
    if (translator)
        return;
    translator = new QTranslator(QCoreApplication::instance());
    if (translator->load(QStringLiteral("qtbase_ru"),
                         QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QCoreApplication::installTranslator(translator);
}

// Needs the application object. The translator, font and button key handling are set up before the
// first window, so that the windows are built with them in place.
void CreateApplicationWindows()
{
    InstallQtTranslator();
    HoldDesignedFont();
    InstallButtonEnterKey();

    Form1 = new TForm1;
    // The font is on the window before FormCreate lays out the table's columns. During FormCreate
    // the other global windows are still null.
    HoldDesignedFont(Form1);
    Form1->FormCreate();
    fComSettings = new TfComSettings;
    fTerm = new TfTerm;
    LowerWhileModal(fTerm);
    AboutBox = new TAboutBox;
    fComSearch = new TfComSearch;
    // The search window works on the main window's port, which is why it is made after Form1 and
    // deleted before it.
    fComSearch->SetPort(Form1->ComPort);
    for (QWidget* w : std::initializer_list<QWidget*>{fComSettings, fTerm, AboutBox, fComSearch})
        HoldDesignedFont(w);
}

// Form1 goes last, because it owns the port that fComSearch was given. Each pointer is cleared
// once its window is gone, and deleting a null pointer is harmless if a window was not created.
void DestroyApplicationWindows()
{
    DestroySignalHistoryWindow();
    delete fComSearch;
    fComSearch = nullptr;
    delete AboutBox;
    AboutBox = nullptr;
    delete fTerm;
    fTerm = nullptr;
    delete fComSettings;
    fComSettings = nullptr;
    delete Form1;
    Form1 = nullptr;
}

#ifdef Q_OS_UNIX
namespace {
// The handler only writes a byte; the event loop reads it and ends the
// program from there, where anything may be done.
int g_quitSignalPipe[2] = {-1, -1};

// Runs in signal context, where locks, memory allocation and Qt calls are ruled out; sigaction and
// write are among the calls permitted there.
void onQuitSignal(int signo)
{
    // The signal can arrive between a failed system call and the check of its error, so errno is
    // put back as it was.
    const int saved = errno;
    // Gives the signal its default action again: if the orderly exit hangs, a second signal of the
    // same kind ends the process at once.
    struct sigaction restore {};
    restore.sa_handler = SIG_DFL;
    ::sigaction(signo, &restore, nullptr);
    const char byte = char(signo);
    [[maybe_unused]] const ssize_t n = ::write(g_quitSignalPipe[1], &byte, 1);
    errno = saved;
}
} // namespace

void InstallQuitSignals()
{
    // A valid descriptor means the handlers are already in place; a second call would otherwise
    // create another pair and notifier.
    if (g_quitSignalPipe[0] >= 0)
        return;
    // If no pair can be made, no handler is installed and the signals keep the action they had.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_quitSignalPipe) != 0)
        return;
    // Set up before the handlers below, so that a byte written by the first signal already has a
    // reader. It belongs to the application object, which therefore has to exist when this is
    // called.
    auto* notifier = new QSocketNotifier(g_quitSignalPipe[0], QSocketNotifier::Read,
                                         QCoreApplication::instance());
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, [notifier] {
        char byte = 0;
        [[maybe_unused]] const ssize_t n = ::read(g_quitSignalPipe[0], &byte, 1);
        // One exit is enough: signals of another kind that follow are still written but no longer
        // start N5Click again.
        notifier->setEnabled(false);
        if (Form1)
            Form1->N5Click();
        else
            QCoreApplication::quit();
    });
    struct sigaction action {};
    action.sa_handler = onQuitSignal;
    sigemptyset(&action.sa_mask);
    // Lets system calls interrupted by the signal resume where the system supports it, instead of
    // failing with EINTR in code that does not expect it.
    action.sa_flags = SA_RESTART;
    for (const int signo : {SIGTERM, SIGHUP, SIGINT})
        ::sigaction(signo, &action, nullptr);
}
#else
// Without Unix signals there is nothing to install; the empty function lets callers do without a
// platform check.
void InstallQuitSignals() {}
#endif

// Resets the state that lives outside the windows and so survives DestroyApplicationWindows. The
// quit-signal handlers and the Qt translator are left as they are.
void ResetProgramState()
{
    PendingCommand = ckNone;
    RxLineBuffer.Clear();
    AbortSearch = true;
    // closeEvent and N5Click set this flag to true; left so, a new set of windows would start with
    // the program already marked as ended.
    SetApplicationTerminated(false);
    SignalHistory().Clear();
    Session().Clear();
}
