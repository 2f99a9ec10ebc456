/*
 * Collects what the session knows about the port, the base, the network and the signal levels, and
 * turns it into a commissioning report saved as HTML or PDF. SessionReportData gathers the values
 * into a TReportData, ReportHtml renders that as one HTML page, and ReportPdf prints the same
 * HTML, so both formats have the same content. SaveReport runs the last two steps and writes the
 * bytes, replacing the target only when everything succeeded. Text from outside has to be escaped
 * on its way into the page; some Page methods do it themselves, while others take finished markup.
 */
#include "report/uReport.h"

#include "platform/uFileError.h"
#include "platform/uVersionInfo.h"
#include "ui/uPlainText.h"

#include <QAbstractTextDocumentLayout>
#include <QBuffer>
#include <QFileInfo>
#include <QFont>
#include <QLocale>
#include <QPageLayout>
#include <QPageSize>
#include <QPdfWriter>
#include <QSaveFile>
#ifndef Q_OS_WIN
#include <QSerialPortInfo>
#endif
#include <QTextDocument>

#include <cerrno>

namespace {

// The moment is shown in the computer's local time.
QString timeText(qint64 msecs)
{
    return QDateTime::fromMSecsSinceEpoch(msecs).toString(QStringLiteral("dd.MM.yyyy HH:mm:ss"));
}

// Rounds to whole seconds first and picks the units afterwards: 1499 ms gives 1 s, and 59500 ms
// gives 60 s, shown as 1 min 00 s. From an hour on the seconds are dropped: 3725000 ms is shown as
// 1 h 02 min. A negative duration counts as zero.
QString durationText(qint64 ms)
{
    const qint64 s = (qMax<qint64>(0, ms) + 500) / 1000;
    if (s < 60)
        return QStringLiteral("%1 с").arg(s);
    if (s < 3600)
        return QStringLiteral("%1 мин %2 с").arg(s / 60).arg(s % 60, 2, 10, QLatin1Char('0'));
    return QStringLiteral("%1 ч %2 мин").arg(s / 3600).arg(s / 60 % 60, 2, 10, QLatin1Char('0'));
}

// From–to, with the date only where it is not the report's.
QString spanText(qint64 from, qint64 to, const QDate& reportDay)
{
    // Each end is judged by itself, so a span that began the evening before shows the date at its
    // start and only the time at its end.
    auto at = [&](qint64 ms) {
        const QDateTime t = QDateTime::fromMSecsSinceEpoch(ms);
        return t.toString(t.date() == reportDay ? QStringLiteral("HH:mm:ss")
                                                : QStringLiteral("dd.MM.yyyy HH:mm:ss"));
    };
    return QStringLiteral("%1–%2\n%3").arg(at(from), at(to), durationText(to - from));
}

QString decimalText(double v) { return QLocale(QLocale::Russian).toString(v, 'f', 1); }

// A measured level of 0 is printed as 0; the dash stands only for no value.
QString levelText(const std::optional<int>& v)
{
    return v ? QString::number(*v) : QStringLiteral("—");
}

// Appends pieces of HTML to one string, in the order of the calls. Nothing checks the nesting:
// each beginFacts or beginGrid needs its endTable before the next heading or paragraph.
// beginGrid's headers and gridRow's cells are escaped here; heading, fact and paragraph insert
// their arguments as they are.
class Page {
public:
    void heading(const QString& text) { m_out += QStringLiteral("<h2>%1</h2>\n").arg(text); }
    void beginFacts()
    {
        m_out += QStringLiteral(
            "<table class=\"facts\" cellspacing=\"0\" cellpadding=\"3\" width=\"100%\">\n");
    }
    // value is markup already (escaped by the caller)
    void fact(const QString& name, const QString& value)
    {
        // Both values go in with one arg call, so a "%1" or "%2" inside the name is not taken for
        // a placeholder, as it could be with chained calls.
        m_out += QStringLiteral(
                     "<tr><th align=\"left\" width=\"33%\">%1</th><td width=\"67%\">%2</td></tr>\n")
                     .arg(name, value);
    }
    void endTable() { m_out += QStringLiteral("</table>\n"); }
    // widths in per cent of the page, one per column
    void beginGrid(const QString& id, const QStringList& header, const QList<int>& widths)
    {
        m_out += QStringLiteral("<table class=\"grid\" id=\"%1\" border=\"1\" cellspacing=\"0\" "
                                "cellpadding=\"4\" width=\"100%\">\n<tr>")
                     .arg(id);
        // A column without a width gets 0, since value() returns a default past the end of the
        // list. The number is filled in first and cannot bring in a placeholder, so chaining is
        // harmless here; 8 gives width="8%".
        for (int i = 0; i < header.size(); ++i)
            m_out += QStringLiteral("<th bgcolor=\"#e0e0e0\" width=\"%1%\">%2</th>")
                         .arg(widths.value(i))
                         .arg(HtmlText(header[i]));
        m_out += QStringLiteral("</tr>\n");
    }
    // A cell's lines never wrap: an address must not break at its colons.
    void gridRow(const QStringList& cells)
    {
        m_out += QStringLiteral("<tr>");
        for (const QString& c : cells)
            m_out += QStringLiteral("<td align=\"center\" style=\"white-space: nowrap\">%1</td>")
                         .arg(HtmlLines(c));
        m_out += QStringLiteral("</tr>\n");
    }
    void paragraph(const QString& markup, const QString& cls = QString())
    {
        m_out += cls.isEmpty() ? QStringLiteral("<p>%1</p>\n").arg(markup)
                               : QStringLiteral("<p class=\"%1\">%2</p>\n").arg(cls, markup);
    }
    // Gives direct access to the string the other methods append to, for the parts of the page
    // outside the tables.
    QString& out() { return m_out; }

private:
    QString m_out;
};

// Returns markup with the line mode already escaped, ready for Page::fact; escaping it again would
// spoil it.
QString foundByText(const TSession& s)
{
    // Without a default branch the compiler can warn when an enumerator is added; the empty string
    // after the switch covers values outside the enumeration.
    switch (s.foundBy) {
    case TBaseFoundBy::NotFound: return QStringLiteral("—");
    case TBaseFoundBy::AtOnce: return QStringLiteral("ответ на запрос версии при открытии порта");
    case TBaseFoundBy::LateBanner:
        // The auto-search may have set the mode the base then answered at.
        return QStringLiteral("поздний ответ (после самонастройки устройства)") +
               (s.searchMode ? QStringLiteral("; автопоиск параметров порта нашёл режим: ") +
                                   HtmlText(LineModeText(*s.searchMode))
                             : QString());
    case TBaseFoundBy::AutoSearch:
        return QStringLiteral("автопоиск параметров порта, найден режим: %1")
            .arg(s.searchMode ? HtmlText(LineModeText(*s.searchMode)) : QStringLiteral("—"));
    }
    return QString();
}

QString checkText(TLineCheck check)
{
    switch (check) {
    case TLineCheck::Confirmed: return QStringLiteral("подтверждён: устройство ответило на PING");
    case TLineCheck::NoAnswer:
        return QStringLiteral("не подтверждён: устройство не ответило на PING");
    case TLineCheck::NotChecked:
        return QStringLiteral("не проверен: порт компьютера не удалось перенастроить");
    }
    return QString();
}

// An empty run means it never took place in this session. The text for an unfinished run goes into
// the markup unescaped, so callers must pass plain wording of their own.
QString runText(const std::optional<TNetworkRun>& run, const QString& incomplete)
{
    if (!run)
        return QStringLiteral("в этом сеансе не выполнялся");
    return HtmlText(timeText(run->msecs)) +
           (run->completed ? QString() : QStringLiteral(" (") + incomplete + QLatin1Char(')'));
}

// Read with fromLatin1 in ReportHtml, so the style sheet has to stay plain ASCII.
const char* const kStyle =
    R"(body { font-family: "DejaVu Sans", "Liberation Sans", Arial, sans-serif; font-size: 10pt; }
table.grid { font-size: 9pt; }
h1 { font-size: 15pt; margin-top: 0; margin-bottom: 4pt; }
h2 { font-size: 12pt; margin-top: 12pt; margin-bottom: 4pt; }
table.facts th { font-weight: normal; color: #505050; padding-right: 12pt; }
table.grid { border-collapse: collapse; }
table.grid th, table.grid td { border: 1px solid #808080; }
p.note { color: #505050; font-style: italic; }
)";

void describePort(const QString& name, TReportData& d)
{
    // Set before the search, so a port that is not in the system's list is still reported by the
    // name it was given.
    d.portPath = name;
    // Windows' list of serial ports knows nothing more of a port than its name.
#ifndef Q_OS_WIN
    for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts()) {
        // The name may be short or a full path: both "ttyUSB0" and "/dev/ttyUSB0" find the same
        // port. The first match ends the search.
        if (info.portName() != name && info.systemLocation() != name)
            continue;
        d.portPath = info.systemLocation();
        d.portDescription = info.description();
        // The manufacturer is put in front only when the description does not name it already,
        // which avoids printing it twice.
        if (!info.manufacturer().isEmpty() && !d.portDescription.contains(info.manufacturer()))
            d.portDescription = d.portDescription.isEmpty()
                                    ? info.manufacturer()
                                    : info.manufacturer() + QLatin1Char(' ') + d.portDescription;
        d.portSerialNumber = info.serialNumber();
        return;
    }
#endif
}

} // namespace

// Takes a snapshot: ReportHtml reads only the returned structure, so what happens in the session
// afterwards does not change a report already collected.
TReportData SessionReportData(const TComPort& port, const QString& program)
{
    TReportData d;
    d.when = QDateTime::currentDateTime();
    d.program = program;
    d.version = ShortenVersion(FileVersionOfBlock(ProgramVersionBlock()));
    describePort(port.Port, d);
    d.portMode = LineModeOf(port);
    d.portOpen = port.Connected();
    d.session = Session();
    // The remarks get a field of their own, and that field is the one ReportHtml prints, not the
    // copy inside d.session.
    d.remarks = Session().remarks;
    d.tableHeader = DeviceTableHeader();
    d.tableRows = Session().devices.Rows();

    const TSignalHistory& history = SignalHistory();
    for (int i = 0; i < history.SubscriberCount(); ++i) {
        const TSignalStats st = history.Stats(i);
        // Subscribers that were never asked and have no reading are left out, so the table can
        // have fewer rows than the history has subscribers.
        if (st.asked > 0 || st.last)
            d.signal << st;
    }
    return d;
}

QString ReportHtml(const TReportData& d)
{
    Page p;
    // Refers to the string inside p, so the direct additions below and the calls on p land in one
    // text in the order they run.
    QString& out = p.out();
    out += QStringLiteral("<!DOCTYPE html>\n<html lang=\"ru\">\n<head>\n<meta charset=\"utf-8\"/>\n"
                          "<title>Отчёт о вводе в эксплуатацию</title>\n<style>\n");
    out += QString::fromLatin1(kStyle);
    out += QStringLiteral("</style>\n</head>\n<body>\n"
                          "<h1>Отчёт о вводе в эксплуатацию радиосети \"ЗАРИТ-540\"</h1>\n");

    p.beginFacts();
    p.fact(QStringLiteral("Дата и время"),
           HtmlText(d.when.toString(QStringLiteral("dd.MM.yyyy HH:mm:ss"))));
    p.fact(QStringLiteral("Программа"), HtmlText(d.program + QLatin1Char(' ') + d.version));
    // A name may hold a line break: kept, as the other windows show it.
    QString port = HtmlLines(d.portPath.isEmpty() ? QStringLiteral("не выбран") : d.portPath);
    // Description and serial number are added only when known, so no empty commas appear; on
    // Windows describePort leaves both empty.
    if (!d.portDescription.isEmpty())
        port += QStringLiteral(", ") + HtmlLines(d.portDescription);
    if (!d.portSerialNumber.isEmpty())
        port += QStringLiteral(", серийный номер ") + HtmlLines(d.portSerialNumber);
    p.fact(QStringLiteral("COM-порт"), port);
    p.fact(QStringLiteral("Параметры порта"),
           HtmlText(LineModeText(d.portMode)) +
               (d.portOpen ? QStringLiteral(" (порт открыт)") : QStringLiteral(" (порт закрыт)")));
    p.endTable();

    const TSession& s = d.session;
    p.heading(QStringLiteral("Базовое устройство"));
    p.beginFacts();
    p.fact(QStringLiteral("Версия"),
           s.banner.isEmpty() ? QStringLiteral("не определено") : HtmlText(s.banner));
    p.fact(QStringLiteral("Как определено"), foundByText(s));
    p.endTable();

    p.heading(QStringLiteral("Режим работы устройства"));
    if (s.written) {
        p.beginFacts();
        p.fact(QStringLiteral("Записан"),
               HtmlText(LineModeText(s.written->mode)) + QStringLiteral(" (") +
                   HtmlText(timeText(s.written->msecs)) + QLatin1Char(')'));
        // An empty template name means that the mode was chosen by hand.
        p.fact(QStringLiteral("Шаблон"), s.written->templateName.isEmpty()
                                             ? QStringLiteral("нет (выбран вручную)")
                                             : HtmlText(s.written->templateName));
        p.fact(QStringLiteral("Проверка"), checkText(s.written->check));
        p.endTable();
    } else {
        p.paragraph(QStringLiteral("В этом сеансе режим работы не записывался."),
                    QStringLiteral("note"));
    }

    p.heading(QStringLiteral("Сеть"));
    p.beginFacts();
    p.fact(QStringLiteral("Последний поиск сети"),
           runText(s.lastSearch, QStringLiteral("завершён по тайм-ауту")));
    p.fact(QStringLiteral("Последний тест соединений"),
           runText(s.lastTest, QStringLiteral("не завершён: нет ответа")));
    p.endTable();
    if (d.tableRows.isEmpty()) {
        p.paragraph(QStringLiteral("Таблица устройств пуста."), QStringLiteral("note"));
    } else {
        // Four widths that add up to 100; the header is expected to have as many columns, and a
        // fifth would get a width of 0%.
        p.beginGrid(QStringLiteral("devices"), d.tableHeader, {8, 44, 24, 24});
        for (const QStringList& row : d.tableRows)
            p.gridRow(row);
        p.endTable();
    }

    p.heading(QStringLiteral("Уровень сигнала"));
    if (d.signal.isEmpty()) {
        p.paragraph(QStringLiteral("Опрос уровня сигнала в этом сеансе не проводился."),
                    QStringLiteral("note"));
    } else {
        // Eight widths for eight columns, 100 in total; gridRow below must supply its cells in the
        // same order.
        p.beginGrid(QStringLiteral("signal"),
                    {QStringLiteral("№"), QStringLiteral("Сетевой адрес"),
                     QStringLiteral("Мин., дБ"), QStringLiteral("Сред., дБ"),
                     QStringLiteral("Макс., дБ"), QStringLiteral("Ответы / запросы"),
                     QStringLiteral("Потери, %"), QStringLiteral("Время измерения")},
                    {4, 24, 9, 10, 9, 13, 11, 20});
        for (const TSignalStats& st : d.signal) {
            // May be empty, in which case the cell shows a dash instead of a loss of zero.
            const std::optional<double> loss = st.lossPercent();
            // The span ends at the last reading, but never before its own start. With no reading,
            // or one older than the start, both ends are equal and the duration is shown as 0 s.
            const qint64 until = st.last ? qMax(st.last->msecs, st.sinceMsecs) : st.sinceMsecs;
            // Numbered as the device table numbers the subscriber.
            p.gridRow({QStringLiteral("%1").arg(st.row, 2, 10, QLatin1Char('0')), st.address,
                       levelText(st.min), st.mean ? decimalText(*st.mean) : QStringLiteral("—"),
                       levelText(st.max), QStringLiteral("%1 / %2").arg(st.answered).arg(st.asked),
                       loss ? decimalText(*loss) : QStringLiteral("—"),
                       spanText(st.sinceMsecs, until, d.when.date())});
        }
        p.endTable();
    }

    p.heading(QStringLiteral("Примечания"));
    // Trimming serves only to recognise blank remarks; other remarks are printed with their own
    // spacing and line breaks.
    p.paragraph(d.remarks.trimmed().isEmpty() ? QStringLiteral("—") : HtmlLines(d.remarks));
    out += QStringLiteral("</body>\n</html>\n");
    return out;
}

// The file name wins over the fallback, in any letter case: "report.PDF" gives Pdf, while "report"
// or "report.txt" gives the fallback. Only the part after the last dot counts.
TReportFormat ReportFormatFor(const QString& path, TReportFormat fallback)
{
    const QString suffix = QFileInfo(path).suffix().toLower();
    if (suffix == QLatin1String("pdf"))
        return TReportFormat::Pdf;
    if (suffix == QLatin1String("html") || suffix == QLatin1String("htm"))
        return TReportFormat::Html;
    return fallback;
}

// Prints into memory and returns the finished file as bytes, so SaveReport can treat both formats
// alike.
QByteArray ReportPdf(const QString& html, const QString& creator)
{
    QTextDocument doc;
    QFont font;
    // Faces with Cyrillic letters, embedded in the file by the writer.
    font.setFamilies({QStringLiteral("DejaVu Sans"), QStringLiteral("Liberation Sans")});
    font.setPointSizeF(10);
    // Unshaped, so that "fi" or "fl" in a banner or an address stays two
    // letters in the file's text: searched, copied and extracted as written.
    font.setStyleStrategy(QFont::PreferNoShaping);
    doc.setDefaultFont(font);
    // Declared outside the block below so that it outlives the writer; the bytes are read only
    // after the writer is gone and can add nothing more.
    QBuffer out;
    out.open(QIODevice::WriteOnly);
    {
        QPdfWriter pdf(&out);
        pdf.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait,
                                      QMarginsF(15, 15, 15, 15), QPageLayout::Millimeter));
        pdf.setResolution(300);
        pdf.setTitle(QStringLiteral("Отчёт о вводе в эксплуатацию"));
        pdf.setCreator(creator);
        // A document without a page size of its own is printed with another
        // 2 cm margin inside the page's: laid out on the writer's printable
        // area, the tables get the whole width between the page margins.
        doc.documentLayout()->setPaintDevice(&pdf);
        // At 300 dots per inch the 180 mm left between the side margins of A4 come to about 2126
        // pixels. The resolution and page layout must therefore be set before this line.
        doc.setPageSize(pdf.pageLayout().paintRectPixels(pdf.resolution()).size());
        doc.setDocumentMargin(0);
        doc.setHtml(html);
        doc.print(&pdf);
    }
    return out.data();
}

// QSaveFile writes to a temporary file and puts it in place on commit, so a failure before that
// leaves an existing report at the path as it was. The result is true only after the commit; on
// failure the reason goes to error, which may be null.
bool SaveReport(const TReportData& data, const QString& path, TReportFormat format, QString* error)
{
    // Needed for both formats, since the PDF is printed from this HTML.
    const QString html = ReportHtml(data);
    // Made in memory first, so that the file gets one write that either
    // takes everything or fails.
    const QByteArray bytes = format == TReportFormat::Html
                                 ? html.toUtf8()
                                 : ReportPdf(html, data.program + QLatin1Char(' ') + data.version);
    QSaveFile file(path);
    // Reads the reason before cancelWriting, so that giving up the file cannot affect it. The err
    // argument is taken from errno right after the failing step.
    auto fail = [&](int err) {
        const QString why = FileErrorReason(err, file.errorString());
        file.cancelWriting();
        if (error)
            *error = why;
        return false;
    };
    // Cleared before each step, so that a code left by some earlier call is not reported as the
    // cause.
    errno = 0;
    if (!file.open(QIODevice::WriteOnly))
        return fail(errno);
    // The file takes a short write for a whole one and may even commit it
    // (a full disk, a size limit): only a flush tells, and the size written.
    errno = 0;
    // The checks run in this order and stop at the first failure: flush is tried only after write
    // has accepted every byte, and the size is compared only after the flush.
    const bool whole = file.write(bytes) == bytes.size() && file.flush() &&
                       file.error() == QFileDevice::NoError && file.size() == bytes.size();
    // A size that does not match may leave no error code behind; the shortfall is then reported as
    // a full disk.
    if (!whole)
        return fail(errno ? errno : ENOSPC);
    errno = 0;
    // Only this step makes the new report visible under its path, and it can still fail after a
    // complete write.
    if (!file.commit())
        return fail(errno);
    return true;
}
