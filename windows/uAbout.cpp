/*
 * Shows a fixed-size About dialog whose labels act as links and whose version text is filled in at
 * the end of construction. The dialog filters its own events and those of its child widgets:
 * Escape closes it from wherever the focus is, and a left click on a link label opens the address
 * through the desktop. Closing goes through done() with a modal result, mrOk from the button and
 * mrCancel otherwise. Each showing recentres it first.
 */
#include "windows/uAbout.h"

#include "app/Unit1.h"
#include "platform/uVersionInfo.h"
#include "ui/uDialogs.h"

#include <QApplication>
#include <QDesktopServices>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScreen>
#include <QUrl>
#include <qdrawutil.h>

namespace {

// A panel with a lowered outer and a raised inner bevel.
class TBevelPanel : public QWidget {
public:
    using QWidget::QWidget;

protected:
    // The second bevel is inset by one pixel on each side so that it lies inside the first instead
    // of painting over it.
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        const QRect r = rect();
        qDrawShadePanel(&p, r, palette(), true, 1);
        qDrawShadePanel(&p, r.adjusted(1, 1, -1, -1), palette(), false, 1);
    }
};

// The program's picture: the base modem with its antenna on the air.
QPixmap drawProgramIcon()
{
    // The pixmap starts with undefined content, so it is cleared to transparent before anything is
    // painted.
    QPixmap pm(48, 48);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(40, 60, 90), 1.5));
    p.setBrush(QColor(255, 210, 80));
    p.drawRoundedRect(QRectF(6, 28, 36, 15), 3, 3);
    p.setBrush(QColor(60, 200, 90));
    p.setPen(Qt::NoPen);
    p.drawEllipse(QPointF(14, 35.5), 2.2, 2.2);
    p.setBrush(QColor(230, 70, 60));
    p.drawEllipse(QPointF(21, 35.5), 2.2, 2.2);
    p.setPen(QPen(QColor(40, 60, 90), 2.2, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(34, 28), QPointF(34, 10));
    p.setPen(QPen(QColor(40, 110, 170), 1.8, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    // Three pairs of arcs around the antenna's tip at (34, 10), with radii 4, 8 and 12. Angles are
    // in sixteenths of a degree: each arc spans 80 degrees, from -40 to 40 on the right and from
    // 140 to 220 on the left. The largest circle would start at y = -2, but its drawn parts reach
    // only to about y = 2.
    for (int i = 1; i <= 3; ++i) {
        const qreal r = 4.0 * i;
        const QRectF arc(34 - r, 10 - r, 2 * r, 2 * r);
        p.drawArc(arc, -40 * 16, 80 * 16);
        p.drawArc(arc, 140 * 16, 80 * 16);
    }
    return pm;
}

QLabel* makeLabel(QWidget* parent, const char* name, const QString& text, int x, int y,
                  bool bold = false)
{
    auto* l = new QLabel(text, parent);
    l->setObjectName(QLatin1String(name));
    if (bold) {
        QFont f = l->font();
        f.setBold(true);
        l->setFont(f);
    }
    // No layout manages these labels, so each has to be sized to its text here. The bold font is
    // set before this, since it makes the text wider.
    l->adjustSize();
    l->move(x, y);
    return l;
}

QLabel* makeLink(QWidget* parent, const char* name, const QString& text, const QLabel* beside)
{
    // QRect::right() is the last pixel inside, hence the + 1: a caption at x = 8 and 40 wide ends
    // at 47, and the link starts at 48. The caption must have its final width before this call.
    QLabel* l = makeLabel(parent, name, text, beside->geometry().right() + 1, beside->y());
    QFont f = l->font();
    f.setUnderline(true);
    l->setFont(f);
    QPalette pal = l->palette();
    pal.setColor(QPalette::WindowText, QColor(0, 0, 255));
    l->setPalette(pal);
    l->setCursor(Qt::PointingHandCursor);
    l->adjustSize();
    return l;
}

} // namespace

TAboutBox::TAboutBox(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint)
{
    setObjectName(QStringLiteral("AboutBox"));
    setWindowTitle(QStringLiteral("О программе"));
    // The panel's 282 pixels plus a margin of 8 on both sides make the width of 298.
    setFixedSize(298, 213);

    Panel1 = new TBevelPanel(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setGeometry(8, 8, 282, 161);

    ProgramIcon = new QLabel(Panel1);
    ProgramIcon->setObjectName(QStringLiteral("ProgramIcon"));
    ProgramIcon->setGeometry(8, 8, 48, 48);
    ProgramIcon->setPixmap(drawProgramIcon());

    ProductName =
        makeLabel(Panel1, "ProductName", QStringLiteral("Настройка Зарит-540-03"), 88, 16, true);
    Version = makeLabel(Panel1, "Version", QStringLiteral("Версия: "), 88, 40, true);
    // Read from the executable file: shown as it is.
    Version->setTextFormat(Qt::PlainText);
    Comments = makeLabel(Panel1, "Comments", QStringLiteral("Сайт: "), 8, 104);
    Label1 = makeLabel(Panel1, "Label1", QStringLiteral("E-Mail: "), 8, 128);
    // The links line up behind the wider of the two captions.
    const int linkX = std::max(Comments->geometry().right(), Label1->geometry().right());
    Comments->setFixedWidth(linkX - Comments->x() + 1);
    Label1->setFixedWidth(linkX - Label1->x() + 1);
    Label2 = makeLink(Panel1, "Label2", kMakerWebSite, Comments);
    Label3 = makeLink(Panel1, "Label3", kMakerEMail, Label1);

    OKButton = new QPushButton(QStringLiteral("OK"), this);
    OKButton->setObjectName(QStringLiteral("OKButton"));
    OKButton->setGeometry(111, 178, 75, 25);
    OKButton->setDefault(true);
    OKButton->setAutoDefault(true);
    connect(OKButton, &QPushButton::clicked, this, [this] { done(mrOk); });

    // The box sees the keys before its controls, and the links their clicks.
    installEventFilter(this);
    // The search is recursive, so it also reaches the labels inside Panel1. It has to follow the
    // creation of the controls, as a widget added later would not be filtered.
    for (QWidget* w : findChildren<QWidget*>())
        w->installEventFilter(this);

    FormCreate();
}

void TAboutBox::FormCreate()
{
    Version->setText(QStringLiteral("Версия: ") + ProgramVersion());
    // The label was sized for the bare caption; without this the version number would be cut off.
    Version->adjustSize();
}

bool TAboutBox::FormKeyDown(int key, Qt::KeyboardModifiers)
{
    if (key == Qt::Key_Escape) {
        done(mrCancel);
        return true;
    }
    return false;
}

// QDialog's own reject() would end with 0, which is mrNone here. The close box arrives here too.
void TAboutBox::reject() { done(mrCancel); }

void TAboutBox::Label2Click() { QDesktopServices::openUrl(QUrl(kMakerWebSite)); }

void TAboutBox::Label3Click()
{
    QDesktopServices::openUrl(QUrl(QStringLiteral("mailto:") + kMakerEMail));
}

bool TAboutBox::eventFilter(QObject* watched, QEvent* e)
{
    if (e->type() == QEvent::KeyPress) {
        auto* ke = static_cast<QKeyEvent*>(e);
        // An unhandled key may come again for the parent widget as Qt passes it up, so FormKeyDown
        // must have no side effects when it returns false.
        if (FormKeyDown(ke->key(), ke->modifiers()))
            return true;
    } else if (e->type() == QEvent::MouseButtonRelease &&
               (watched == Label2 || watched == Label3)) {
        auto* me = static_cast<QMouseEvent*>(e);
        auto* label = static_cast<QLabel*>(watched);
        // The label pressed receives the release even if the pointer has left it, so dragging off
        // a link before letting go cancels the click.
        if (me->button() == Qt::LeftButton && label->rect().contains(me->position().toPoint())) {
            if (watched == Label2)
                Label2Click();
            else
                Label3Click();
            return true;
        }
    }
    return QDialog::eventFilter(watched, e);
}

void TAboutBox::showEvent(QShowEvent* e)
{
    // Centred on the main window each time it is shown.
    QRect around;
    // With the main window missing or hidden, the screen's area free of task bars is used; with no
    // screen either, the dialog stays where it is.
    if (Form1 && Form1->isVisible())
        around = Form1->frameGeometry();
    else if (const QScreen* s = screen())
        around = s->availableGeometry();
    if (around.isValid()) {
        QRect g = frameGeometry();
        g.moveCenter(around.center());
        move(g.topLeft());
    }
    QDialog::showEvent(e);
}
