/*
 * Builds the port settings dialog, moves values between its controls and a TComPort, and runs it
 * from the main form's COM2Click. The data goes one way and back: FillFromPort loads the controls,
 * the user edits them, bbOKClick checks the time-out texts, and ApplyToPort writes them to the
 * port. The port is closed before that write and opened after it, and a cancelled dialog leaves it
 * untouched. One table of time-out fields drives building, filling, resetting and applying, so the
 * same index means the same time-out everywhere. While the dialog is shown, an application-wide
 * event filter gives it the keys first.
 */
#include "port/uComSettings.h"

#include "app/Unit1.h"
#include "link/uCommand.h"
#include "platform/CPort.h"
#include "port/uLineSettingsLists.h"
#include "ui/uDialogs.h"

#include <QApplication>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <QValidator>

namespace {

// Five digits limit typed values to 99999, well inside an int.
constexpr int kTimeoutLength = 5;

// The dialog's own form of the port time-outs, in the order the fields stand
// and are checked.
struct TimeoutField {
    const char* name;
    const char* label;
    const char* defaultText;
    // A pointer to member lets one loop read or write the matching time-out of whichever port it
    // is given.
    int TComTimeouts::*value;
};
// Row i belongs to m_fields[i]. The constructor also hands the fields to eWTTM, eWTTC, eRIT, eRTTM
// and eRTTC by position, so a change of order here has to be made there too.
const TimeoutField kTimeoutFields[5] = {
    {"eWTTM", "WriteTotalTimeoutMultiplier", "50", &TComTimeouts::WriteTotalMultiplier},
    {"eWTTC", "WriteTotalTimeoutConstant", "200", &TComTimeouts::WriteTotalConstant},
    {"eRIT", "ReadIntervalTimeout", "200", &TComTimeouts::ReadInterval},
    {"eRTTM", "ReadTotalTimeoutMultiplier", "50", &TComTimeouts::ReadTotalMultiplier},
    {"eRTTC", "ReadTotalTimeoutConstant", "400", &TComTimeouts::ReadTotalConstant},
};

QComboBox* makeList(QWidget* parent, const char* name)
{
    auto* list = new QComboBox(parent);
    list->setObjectName(QLatin1String(name));
    list->setEditable(false);
    return list;
}

QLabel* makeLabel(QWidget* parent, const QString& name, const QString& text, QWidget* buddy)
{
    auto* l = new QLabel(text, parent);
    l->setObjectName(name);
    l->setBuddy(buddy);
    return l;
}

// Every character that enters a time-out field, typed, pasted or dropped,
// goes through the dialog's key rule; a text holding one that the rule
// swallows is refused whole, so a paste cannot bring in what typing cannot.
class TimeoutValidator : public QValidator {
public:
    // The form is both the parent and the rule's owner, so the validator is deleted with it and
    // m_form stays valid as long as the validator exists.
    explicit TimeoutValidator(TfComSettings* form) : QValidator(form), m_form(form) {}
    State validate(QString& input, int&) const override
    {
        // The key rule blanks its argument to refuse a character, so it gets a copy and the input
        // itself is not altered.
        for (QChar c : input) {
            QChar key = c;
            m_form->eWTTMKeyPress(key);
            if (key.isNull())
                return Invalid;
        }
        // Acceptable here says only that the characters are allowed. An empty text or "1.5" passes
        // and is refused later by TimeoutFromText when the user presses OK.
        return Acceptable;
    }

private:
    TfComSettings* m_form;
};

// The field limit holds for what the user enters; a longer value the port
// already has (a stored setting) is shown whole, not cut to five digits and
// then applied cut.
void setFieldText(QLineEdit* field, const QString& text)
{
    // The limit has to be set before the text, because QLineEdit cuts a text to its current limit.
    // "1234567" raises the limit to 7; a later "50" brings it back to 5.
    field->setMaxLength(qMax(kTimeoutLength, int(text.size())));
    field->setText(text);
}

} // namespace

// Creates the controls and puts the six lists on their default entries. The time-out fields stay
// empty until FillFromPort or bbDefaultClick sets them, so the dialog is to be filled before it is
// shown.
TfComSettings::TfComSettings(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint)
{
    setObjectName(QStringLiteral("fComSettings"));
    setWindowTitle(QStringLiteral("Настройки COM-порта"));
    setModal(true);

    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(8, 8, 8, 8);
    v->setSpacing(6);

    pCOMName = new QLabel(this);
    pCOMName->setObjectName(QStringLiteral("pCOMName"));
    // The port's name comes from the user or the settings file.
    pCOMName->setTextFormat(Qt::PlainText);
    pCOMName->setFrameStyle(QFrame::Panel | QFrame::Raised);
    pCOMName->setAutoFillBackground(true);
    pCOMName->setAlignment(Qt::AlignCenter);
    pCOMName->setMinimumHeight(25);
    {
        QPalette pal = pCOMName->palette();
        // The grey shows only because the label fills its own background (setAutoFillBackground
        // above).
        pal.setColor(QPalette::Window, QColor(192, 192, 192));
        pCOMName->setPalette(pal);
        QFont f = pCOMName->font();
        f.setBold(true);
        pCOMName->setFont(f);
    }
    v->addWidget(pCOMName);

    lLineFixed = new QLabel(this);
    lLineFixed->setObjectName(QStringLiteral("lLineFixed"));
    lLineFixed->setTextFormat(Qt::PlainText);
    lLineFixed->setWordWrap(true);
    lLineFixed->setText(QStringLiteral("Параметры линии этого сетевого порта задаёт сервер: "
                                       "значения ниже на линию не передаются, они лишь "
                                       "сохраняются в настройках."));
    lLineFixed->hide();
    v->addWidget(lLineFixed);

    auto* columns = new QHBoxLayout;
    columns->setSpacing(6);
    auto* left = new QVBoxLayout;
    left->setSpacing(6);

    GroupBox3 = new QGroupBox(QStringLiteral(" Общие параметры "), this);
    GroupBox3->setObjectName(QStringLiteral("GroupBox3"));
    {
        auto* g = new QGridLayout(GroupBox3);
        cbBaudRate = makeList(GroupBox3, "cbBaudRate");
        cbByteSize = makeList(GroupBox3, "cbByteSize");
        cbStopBits = makeList(GroupBox3, "cbStopBits");
        cbParity = makeList(GroupBox3, "cbParity");
        // The lists need their entries before an index can be selected in them. The indexes that
        // follow are repeated in bbDefaultClick and should be changed in both places.
        LineSettings::Fill(cbBaudRate, cbByteSize, cbStopBits, cbParity);
        cbBaudRate->setCurrentIndex(1);
        cbByteSize->setCurrentIndex(1);
        cbStopBits->setCurrentIndex(0);
        cbParity->setCurrentIndex(0);
        const QString labels[] = {QStringLiteral("Скорость передачи данных"),
                                  QStringLiteral("Данные"), QStringLiteral("Стоп биты"),
                                  QStringLiteral("Контроль четности")};
        QComboBox* lists[] = {cbBaudRate, cbByteSize, cbStopBits, cbParity};
        // labels and lists run in parallel: entry i gives the caption, the list and the grid row,
        // and the label is named Label1 to Label4.
        for (int i = 0; i < 4; ++i) {
            g->addWidget(
                makeLabel(GroupBox3, QStringLiteral("Label%1").arg(i + 1), labels[i], lists[i]), i,
                0);
            g->addWidget(lists[i], i, 1);
        }
        g->setColumnStretch(1, 1);
    }
    left->addWidget(GroupBox3);

    GroupBox2 = new QGroupBox(QStringLiteral(" Управление обменом данных "), this);
    GroupBox2->setObjectName(QStringLiteral("GroupBox2"));
    {
        auto* g = new QGridLayout(GroupBox2);
        cbRTS = makeList(GroupBox2, "cbRTS");
        // The position of an entry is its value: FillFromPort and ApplyToPort cast between the
        // index and TRTSFlowControl directly, so the order must follow that enumeration. The DTR
        // list below depends on TDTRFlowControl in the same way.
        cbRTS->addItems({QStringLiteral("Запрет RTS"), QStringLiteral("Разрешение RTS"),
                         QStringLiteral("Режим \"Handshake\"(disable)"),
                         QStringLiteral("Режим \"переключение\" RTS")});
        cbRTS->setCurrentIndex(3);
        cbDTR = makeList(GroupBox2, "cbDTR");
        cbDTR->addItems({QStringLiteral("Запрещение DTR"), QStringLiteral("Разрешение DTR"),
                         QStringLiteral("Режим \"Handshake\"(disable)")});
        cbDTR->setCurrentIndex(1);
        g->addWidget(makeLabel(GroupBox2, QStringLiteral("Label5"), QStringLiteral("RTS"), cbRTS),
                     0, 0);
        g->addWidget(cbRTS, 0, 1);
        g->addWidget(makeLabel(GroupBox2, QStringLiteral("Label6"), QStringLiteral("DTR"), cbDTR),
                     1, 0);
        g->addWidget(cbDTR, 1, 1);
        g->setColumnStretch(1, 1);
    }
    left->addWidget(GroupBox2);
    columns->addLayout(left);

    GroupBox1 = new QGroupBox(QStringLiteral(" Таймауты "), this);
    GroupBox1->setObjectName(QStringLiteral("GroupBox1"));
    {
        auto* g = new QGridLayout(GroupBox1);
        // One validator serves all five fields; it holds no state of its own for a field, and
        // setValidator does not take ownership.
        auto* validator = new TimeoutValidator(this);
        for (int i = 0; i < 5; ++i) {
            auto* e = new QLineEdit(GroupBox1);
            e->setObjectName(QLatin1String(kTimeoutFields[i].name));
            e->setMaxLength(kTimeoutLength);
            e->setValidator(validator);
            e->setFixedWidth(e->fontMetrics().horizontalAdvance(QStringLiteral("0000000")) + 10);
            m_fields[i] = e;
            // The names go on from the other groups: i = 0 gives Label7 and i = 4 gives Label11.
            g->addWidget(makeLabel(GroupBox1, QStringLiteral("Label%1").arg(7 + i),
                                   QLatin1String(kTimeoutFields[i].label), e),
                         i, 0);
            g->addWidget(e, i, 1);
        }
        // Row 5 is the empty one below the fields. It takes the spare height, so the fields stay
        // together at the top.
        g->setRowStretch(5, 1);
    }
    // The named members point to the same widgets as the array, in the order of kTimeoutFields.
    eWTTM = m_fields[0];
    eWTTC = m_fields[1];
    eRIT = m_fields[2];
    eRTTM = m_fields[3];
    eRTTC = m_fields[4];
    columns->addWidget(GroupBox1);
    v->addLayout(columns);

    auto* buttons = new QHBoxLayout;
    bbDefault = new QPushButton(QStringLiteral("По умолчанию"), this);
    bbDefault->setObjectName(QStringLiteral("bbDefault"));
    bbOK = new QPushButton(QStringLiteral("Применить"), this);
    bbOK->setObjectName(QStringLiteral("bbOK"));
    bbOK->setDefault(true);
    BitBtn1 = new QPushButton(QStringLiteral("Отмена"), this);
    BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
    for (QPushButton* b : {bbDefault, bbOK, BitBtn1})
        b->setMinimumSize(qMax(b->sizeHint().width(), 90), 25);
    buttons->addWidget(bbDefault);
    buttons->addStretch(1);
    buttons->addWidget(bbOK);
    buttons->addWidget(BitBtn1);
    v->addLayout(buttons);
    // The window keeps to the size its layout asks for, so it grows and shrinks by itself when
    // FillFromPort shows or hides lLineFixed.
    v->setSizeConstraint(QLayout::SetFixedSize);

    connect(bbDefault, &QPushButton::clicked, this, &TfComSettings::bbDefaultClick);
    connect(bbOK, &QPushButton::clicked, this, &TfComSettings::bbOKClick);
    connect(BitBtn1, &QPushButton::clicked, this, &TfComSettings::BitBtn1Click);
}

// A hide made by the base class destructor no longer reaches this class's hideEvent, so a dialog
// destroyed while shown has to take its filter off here.
TfComSettings::~TfComSettings()
{
    if (m_filtering)
        qApp->removeEventFilter(this);
}

void TfComSettings::FillFromPort(const TComPort& port)
{
    pCOMName->setText(port.Port);
    lLineFixed->setVisible(port.LineFixed());
    LineSettings::SelectFromPort(cbBaudRate, cbByteSize, cbStopBits, cbParity, port);
    cbRTS->setCurrentIndex(int(port.FlowControl.ControlRTS));
    cbDTR->setCurrentIndex(int(port.FlowControl.ControlDTR));
    for (int i = 0; i < 5; ++i)
        setFieldText(m_fields[i], QString::number(port.Timeouts.*kTimeoutFields[i].value));
}

void TfComSettings::ApplyToPort(TComPort& port) const
{
    // A list without a selection leaves the port's value as it was.
    if (const int i = cbBaudRate->currentIndex(); i >= 0)
        port.BaudRate = LineSettings::BaudRateAt(i);
    if (const int i = cbByteSize->currentIndex(); i >= 0)
        port.DataBits = LineSettings::DataBitsAt(i);
    if (const int i = cbStopBits->currentIndex(); i >= 0)
        port.StopBits = LineSettings::StopBitsAt(i);
    if (const int i = cbParity->currentIndex(); i >= 0)
        port.Parity.Bits = LineSettings::ParityAt(i);
    // The upper bound keeps the cast inside the enumeration should the list ever hold more entries
    // than it.
    if (const int i = cbRTS->currentIndex(); i >= 0 && i <= int(rtsToggle))
        port.FlowControl.ControlRTS = TRTSFlowControl(i);
    if (const int i = cbDTR->currentIndex(); i >= 0 && i <= int(dtrHandshake))
        port.FlowControl.ControlDTR = TDTRFlowControl(i);
    // A text that is not a number leaves that time-out as it was. After bbOKClick has passed the
    // fields, all five are written.
    for (int i = 0; i < 5; ++i)
        if (const std::optional<int> ms = TimeoutFromText(m_fields[i]->text()))
            port.Timeouts.*kTimeoutFields[i].value = *ms;
}

std::optional<int> TfComSettings::TimeoutFromText(const QString& text)
{
    // Digits only: no sign, no blanks, no fraction.
    if (text.isEmpty())
        return std::nullopt;
    // The explicit range admits ASCII digits only, where QChar::isDigit would also take digits of
    // other scripts.
    for (QChar c : text)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return std::nullopt;
    bool ok = false;
    // Digits alone do not guarantee a number: "0050" gives 50, but "2147483648" does not fit an
    // int, ok becomes false and the result is empty.
    const int value = text.toInt(&ok, 10);
    return ok ? std::optional<int>(value) : std::nullopt;
}

// Changes the controls only; the port sees these values after OK, and Cancel still drops them.
void TfComSettings::bbDefaultClick()
{
    cbBaudRate->setCurrentIndex(1);
    cbByteSize->setCurrentIndex(1);
    cbStopBits->setCurrentIndex(0);
    cbParity->setCurrentIndex(0);
    cbRTS->setCurrentIndex(3);
    cbDTR->setCurrentIndex(1);
    for (int i = 0; i < 5; ++i)
        setFieldText(m_fields[i], QLatin1String(kTimeoutFields[i].defaultText));
}

// The first field that is empty, not a whole number or too large stops the check. The dialog then
// stays open with everything the user entered.
void TfComSettings::bbOKClick()
{
    for (QLineEdit* field : m_fields) {
        if (!TimeoutFromText(field->text())) {
            ShowWarning(QStringLiteral("Некорректное значение таймаута"));
            return;
        }
    }
    done(mrOk);
}

void TfComSettings::BitBtn1Click() { done(mrCancel); }

// Backspace has to pass because it arrives as a character too. A point also passes here, though a
// text holding one fails the check on OK.
void TfComSettings::eWTTMKeyPress(QChar& key)
{
    const bool digit = key >= QLatin1Char('0') && key <= QLatin1Char('9');
    if (!digit && key != QLatin1Char('.') && key != QLatin1Char('\b'))
        key = QChar();
}

bool TfComSettings::FormKeyDown(int key, Qt::KeyboardModifiers)
{
    if (key != Qt::Key_Escape)
        return false;
    done(mrCancel);
    return true;
}

void TfComSettings::showEvent(QShowEvent* e)
{
    // The dialog sees every key before the control that has the focus.
    if (!m_filtering) {
        // The filter sits on the application, so it sees events of every widget; m_filtering pairs
        // each installation with one removal, in hideEvent or the destructor.
        qApp->installEventFilter(this);
        m_filtering = true;
    }
    QDialog::showEvent(e);
}

void TfComSettings::hideEvent(QHideEvent* e)
{
    if (m_filtering) {
        qApp->removeEventFilter(this);
        m_filtering = false;
    }
    QDialog::hideEvent(e);
}

bool TfComSettings::eventFilter(QObject* watched, QEvent* e)
{
    if (e->type() == QEvent::KeyPress) {
        // An open drop-down list is a window of its own and keeps its keys.
        auto* w = qobject_cast<QWidget*>(watched);
        auto* ke = static_cast<QKeyEvent*>(e);
        // Keys for other windows, such as a message box above the dialog, fail the window test,
        // and receivers that are not widgets give a null w. Returning true ends the event, so the
        // focused control never gets a used key.
        if (w && w->window() == this && FormKeyDown(ke->key(), ke->modifiers()))
            return true;
    }
    return QDialog::eventFilter(watched, e);
}

void TForm1::COM2Click()
{
    // Stricter than the engine's busy rule: a pending identification counts
    // too, since reopening the port would cut it off.
    if (PendingCommand != ckNone) {
        ShowInfo(QStringLiteral("Выполняется обработка предыдущей команды"));
        return;
    }
    try {
        fComSettings->FillFromPort(*ComPort);
        // exec returns what was given to done(): mrOk from bbOKClick, mrCancel from the Cancel
        // button or Esc.
        if (fComSettings->exec() != mrOk)
            return;
        // Closing waits until the user has confirmed, so Cancel does not interrupt the line.
        // ApplyToPort needs the port closed, and Open then starts it with the new values, even if
        // it was closed before the dialog.
        ComPort->Close();
        fComSettings->ApplyToPort(*ComPort);
        ComPort->Open();
    } catch (const EComPort& e) {
        // If Close throws, the port keeps its old settings; if Open throws, the new ones are
        // already stored in the port object.
        HandlePortFailure(e.Message());
    }
}
