#pragma once
// The main window: the four wizard pages with their controls, navigation,
// menu, start-up and shutdown. The logic of steps 2–4 lives in steps/, the
// signal button in signal/; the device link below (link/, the polling
// thread) reports to the window through app/uWindowHost.

#include "platform/CPort.h"
#include "platform/uRegistry.h"

#include <QColor>
#include <QMainWindow>
#include <QTimer>

class QAction;
class QButtonGroup;
class QComboBox;
class QFrame;
class QGroupBox;
class QLabel;
class QMenu;
class QPushButton;
class QTabWidget;
class QToolButton;
class TComComboBox;
class TDeviceTable;
class TRxGifAnimator;
class ThRSSI;
class TfComSettings;
class TfTerm;
class TAboutBox;
class TfComSearch;

class TForm1 : public QMainWindow {
    Q_OBJECT
public:
    static inline const QColor clGreen = QColor(0, 128, 0);
    static inline const QColor clRed = QColor(255, 0, 0);

    explicit TForm1(QWidget* parent = nullptr);
    ~TForm1() override;

    // --- the serial port and shared state
    TComPort* ComPort;
    bool SignalReplyReceived = false;
    ThRSSI* SignalThread = nullptr;

    // --- menu
    QMenu* N1;     // "Файл"
    QAction* N9;   // "Сохранить отчёт…"
    QAction* N5;   // "Выход"
    QMenu* N2;     // "Сервис"
    QAction* COM2; // "Настройки COM-порта"
    QAction* N4;   // separator
    QAction* N3;   // "Терминал"
    QAction* N8;   // "История сигнала"
    QMenu* N6;     // "Справка"
    QAction* N7;   // "О программе"

    // --- frame
    QFrame* Panel2;
    QPushButton* bbStart;
    QPushButton* bbBack;
    QPushButton* bbNext;
    QFrame* Panel3;
    QLabel* Image1;
    QTabWidget* PageControl1;
    QWidget* TabSheet1;
    QWidget* TabSheet2;
    QWidget* TabSheet3;
    QWidget* TabSheet4;

    // --- step 2: port connection
    QLabel* Label5;
    QLabel* Label4;
    QFrame* Panel4;
    TComComboBox* ComComboBox1;
    QPushButton* bbOpen;
    QPushButton* BitBtn1;
    QLabel* Label6;
    QLabel* lVersion;

    // --- step 3: device line mode
    QLabel* Label13;
    QGroupBox* RadioGroup1;
    QButtonGroup* RadioGroup1Items;
    QGroupBox* GroupBox3;
    QComboBox* cbBaudRate;
    QComboBox* cbByteSize;
    QComboBox* cbStopBits;
    QComboBox* cbParity;
    QPushButton* bbWrite;

    // --- step 4: network
    QFrame* Panel1;
    QLabel* Image2; // hidden: the template of the signal pictures
    QPushButton* bbReconfig;
    QLabel* lProcess;
    TRxGifAnimator* RxGif;
    QToolButton* sbRSSI;
    QToolButton* sbHistory; // opens "История сигнала"
    QToolButton* sbReport;  // "Сохранить отчёт…"
    QPushButton* bbTest;
    QFrame* Panel5;
    TDeviceTable* ListView1;
    QTimer* BtnTimer;

    // The identification record of step 2 is the colour of lVersion.
    void SetVersionLabel(const QString& text, const QColor& colour);
    QColor VersionColour() const;
    bool BaseIdentified() const { return VersionColour() == clGreen; }

    // RadioGroup1's selected item (-1 none); selecting in code runs
    // RadioGroup1Click when the selection changes, as the group would.
    int RadioGroupIndex() const;
    void SetRadioGroupIndex(int index);

    // --- handlers (Unit1.cpp unless noted)
    void FormCreate();
    void FormDestroy();
    bool FormCloseQuery();
    void FormKeyDown(int key, Qt::KeyboardModifiers shift);
    void bbStartClick();
    void bbBackClick();
    void bbNextClick();
    void TabSheet1Show();
    void TabSheet1Hide();
    void N5Click();
    void N3Click();
    void N7Click();
    void N9Click();                // windows/uReportForm.cpp
    void COM2Click();              // port/uComSettings.cpp
    void ComPortRxChar(int count); // app/uWindowHost.cpp
    // steps/PortConnectionStep.cpp
    void TabSheet2Show();
    void ComComboBox1Change();
    void BitBtn1Click();
    void bbOpenClick();
    // steps/LineModeStep.cpp
    void TabSheet3Show();
    void cbBaudRateChange(QComboBox* sender);
    void RadioGroup1Click();
    void bbWriteClick();
    // steps/NetworkStep.cpp
    void TabSheet4Show();
    void TabSheet4Hide();
    void bbReconfigClick();
    void bbTestClick();
    void ApplySignalButtonRule();
    // signal/uSignalButton.cpp
    void sbRSSIClick();
    void BtnTimerTimer();
    // Stops a running poll for good before the window and the port go.
    void StopSignalPollingForShutdown();
    // After a port failure: polling over, the button released, step 4's
    // controls as they are when it does not poll.
    void EndSignalPollingAfterFailure();

    // The port's name becomes name, and the refreshed port list selects it
    // (a device given on the command line, the demo's emulated base).
    void SelectPort(const QString& name);

    // Pages: hides the active one, shows index (running the pages' reactions)
    // and gives the focus to the page's next action.
    void ShowPage(int index);
    // The control a keyboard user goes on with on page index: "Далее >>"
    // where it may be pressed, otherwise the step's own action.
    QWidget* PageAction(int index) const;

protected:
    void closeEvent(QCloseEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    void buildMenu();
    void buildFrame();
    QWidget* buildHeader(QWidget* page, const QString& text, const QString& name);
    void buildStep1();
    void buildStep2();
    void buildStep3();
    void buildStep4();
    void buildFocusChain();
    void focusPageAction(int index);
    void onPageChanged(int index);
    void runPageReaction(int index, bool shown);
    // signal/uSignalButton.cpp: step 4's controls out of the polling state.
    void leavePollingState();

    int m_activePage = 0;
    bool m_signalButtonHadFocus = false;
};

// The program's windows, created once in this order and reached through these.
extern TForm1* Form1;
extern TfComSettings* fComSettings;
extern TfTerm* fTerm;
extern TAboutBox* AboutBox;
extern TfComSearch* fComSearch;

// The font the windows are laid out for (11 px sans). HoldDesignedFont()
// makes it the application's font; HoldDesignedFont(window) makes it hold for
// every control of the window over the fonts a desktop theme gives classes.
QFont DesignedFont();
void HoldDesignedFont(QWidget* window = nullptr);
// Loads Qt's own Russian texts once (qtbase_ru from Qt's translations).
void InstallQtTranslator();

// Creates the five windows, hidden, in the program's order (main() and tests).
void CreateApplicationWindows();
// Destroys them; the main window last, which stores the port settings.
void DestroyApplicationWindows();
// SIGTERM, SIGHUP (a closed terminal or SSH session) and SIGINT end the
// program as "Файл" → "Выход" does: settings stored, port closed. A second
// one ends it at once.
void InstallQuitSignals();
// Puts the program-wide values back to their start-up state (tests).
void ResetProgramState();
