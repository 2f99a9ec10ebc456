#include "signal/uSignalHistory.h"

#include "platform/uFileError.h"

#include <QDateTime>
#include <QIODevice>
#include <QLocale>
#include <QSaveFile>
#include <QTimeZone>

#include <cerrno>
#include <limits>

std::optional<double> TSignalStats::lossPercent() const
{
    // No polls means no percentage rather than a division by zero. With 8 asked and 6 answered the
    // result is 100.0 * 2 / 8 = 25.
    if (asked <= 0)
        return std::nullopt;
    return 100.0 * (asked - answered) / asked;
}

qint64 TSignalHistory::Now() { return QDateTime::currentMSecsSinceEpoch(); }

TSignalHistory::TSignalHistory(QObject* parent) : QObject(parent) {}

void TSignalHistory::BeginRun()
{
    // Samples appended from here on carry the new number. A poll left open by the previous run is
    // discarded without being counted.
    ++m_run;
    m_poll.reset();
}

int TSignalHistory::IndexOf(int row, const QString& address) const
{
    for (int i = 0; i < int(m_subs.size()); ++i)
        if (m_subs[i].stats.row == row && m_subs[i].stats.address == address)
            return i;
    return -1;
}

// Row and address together are the key: the same row with another address becomes a new subscriber
// with its own samples and statistics. Entries are only added at the end, so earlier indexes keep
// their meaning.
int TSignalHistory::ensure(int row, const QString& address, qint64 msecs)
{
    const int found = IndexOf(row, address);
    if (found >= 0)
        return found;
    Subscriber s;
    s.stats.row = row;
    s.stats.address = address;
    s.stats.sinceMsecs = msecs;
    m_subs.push_back(std::move(s));
    ++m_revision;
    return int(m_subs.size()) - 1;
}

void TSignalHistory::BeginPoll(int row, const QString& address, qint64 msecs)
{
    // Replaces any poll still open. Nothing is added to asked yet; that happens when the poll is
    // answered or ended, so a replaced poll does not affect the loss.
    m_poll = OpenPoll{ensure(row, address, msecs), false};
}

void TSignalHistory::RecordReply(int row, const QString& address, std::optional<int> level,
                                 qint64 msecs)
{
    const int index = ensure(row, address, msecs);
    TSignalStats& st = m_subs[index].stats;
    // Only the first reply for the subscriber being asked answers its poll;
    // a late reply to an earlier poll, or a second one, is kept as a sample.
    if (m_poll && m_poll->index == index && !m_poll->answered) {
        m_poll->answered = true;
        ++st.asked;
        ++st.answered;
    }
    TSignalSample s;
    s.msecs = msecs;
    s.status = level ? TSignalStatus::Ok : TSignalStatus::NoLink;
    s.level = level.value_or(0);
    append(index, s);
}

void TSignalHistory::EndPoll(qint64 msecs)
{
    if (!m_poll)
        return;
    // Copied and closed before append(), whose recorded() signal may run slots that should no
    // longer find this poll open.
    const OpenPoll poll = *m_poll;
    m_poll.reset();
    if (poll.answered)
        return;
    ++m_subs[poll.index].stats.asked;
    TSignalSample s;
    s.msecs = msecs;
    s.status = TSignalStatus::NoAnswer;
    append(poll.index, s);
}

void TSignalHistory::append(int index, TSignalSample sample)
{
    Subscriber& sub = m_subs[index];
    sample.run = m_run;
    sub.samples.push_back(sample);
    // No check for an empty deque is needed: the sample just pushed is never older than its own
    // limit, so the loop stops there at the latest.
    while (sub.samples.front().msecs < sample.msecs - kKeepMs)
        sub.samples.pop_front();
    while (sub.samples.size() > size_t(kMaxSamples))
        sub.samples.pop_front();

    TSignalStats& st = sub.stats;
    st.last = sample;
    // Only real levels enter the mean and extremes; the zero stored for the other statuses would
    // distort them. Levels -70 and -80 give a sum of -150 and a mean of -75.
    if (sample.status == TSignalStatus::Ok) {
        ++st.levels;
        sub.levelSum += sample.level;
        st.min = st.min ? qMin(*st.min, int(sample.level)) : int(sample.level);
        st.max = st.max ? qMax(*st.max, int(sample.level)) : int(sample.level);
        st.mean = sub.levelSum / st.levels;
    }
    ++m_revision;
    emit recorded(index);
}

void TSignalHistory::Reset(qint64 msecs)
{
    m_resetMsecs = msecs;
    for (Subscriber& sub : m_subs) {
        TSignalStats& st = sub.stats;
        st.min.reset();
        st.max.reset();
        st.mean.reset();
        st.levels = 0;
        st.answered = 0;
        st.asked = 0;
        st.sinceMsecs = msecs;
        // Must be cleared together with levels, as the mean is their quotient.
        sub.levelSum = 0;
    }
    // A poll under way when the statistics restart is not counted in the new ones.
    m_poll.reset();
    ++m_revision;
    emit statsReset();
}

void TSignalHistory::Clear()
{
    m_subs.clear();
    m_poll.reset();
    m_run = 0;
    m_resetMsecs = 0;
    // The revision goes on growing instead of returning to 0, so a reader comparing numbers
    // notices the clearing.
    ++m_revision;
    emit statsReset();
}

// ------------------------------------------------------------------ export

QString SignalStatusName(TSignalStatus status)
{
    switch (status) {
    case TSignalStatus::Ok: return QStringLiteral("ok");
    case TSignalStatus::NoLink: return QStringLiteral("no-link");
    case TSignalStatus::NoAnswer: return QStringLiteral("no-answer");
    }
    return QString();
}

QString SpreadsheetText(const QString& cell)
{
    if (cell.isEmpty() || !QStringView(u"=+-@\t\r").contains(cell.front()))
        return cell;
    bool number = false;
    QLocale::c().toDouble(cell, &number);
    if (number || cell == QLatin1String("-"))
        return cell;
    return QLatin1Char('\'') + cell;
}

namespace {
constexpr qint64 kDayMs = 24LL * 60 * 60 * 1000;

qint64 floorDiv(qint64 a, qint64 b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

// A text cell: guarded against formulas, and quoted when a separator, quote
// or line break in it (an address comes from the device) would shift the
// columns.
QByteArray csvField(const QString& text)
{
    QByteArray f = SpreadsheetText(text).toUtf8();
    if (f.contains(';') || f.contains('"') || f.contains('\r') || f.contains('\n'))
        f = '"' + f.replace('"', "\"\"") + '"';
    return f;
}

// The local clock's offset for times in ascending order. Reading it costs
// more than writing a line (the C library looks at the zone file each time),
// so it is read once per stretch between two changes of the zone's offset
// and kept for every time in that stretch.
class TLocalOffsets {
public:
    qint64 OffsetMs(qint64 msecs)
    {
        if (msecs < m_from || msecs >= m_until)
            read(msecs);
        return m_offsetMs;
    }

private:
    void read(qint64 msecs)
    {
        m_offsetMs = qint64(QDateTime::fromMSecsSinceEpoch(msecs).offsetFromUtc()) * 1000;
        m_from = msecs;
        m_until = msecs + 1; // alone, unless the zone tells its stretch
        const QDateTime at = QDateTime::fromMSecsSinceEpoch(msecs, QTimeZone::utc());
        if (!m_zone.isValid() || m_zone.offsetFromUtc(at) * 1000LL != m_offsetMs)
            return; // not the clock's zone after all: read every time
        if (!m_zone.hasTransitions()) {
            m_from = std::numeric_limits<qint64>::min();
            m_until = std::numeric_limits<qint64>::max();
            return;
        }
        const QTimeZone::OffsetData before = m_zone.previousTransition(at.addMSecs(1));
        const QTimeZone::OffsetData after = m_zone.nextTransition(at);
        m_from = before.atUtc.isValid() ? before.atUtc.toMSecsSinceEpoch()
                                        : std::numeric_limits<qint64>::min();
        m_until = after.atUtc.isValid() ? after.atUtc.toMSecsSinceEpoch()
                                        : std::numeric_limits<qint64>::max();
    }

    const QTimeZone m_zone = QTimeZone::systemTimeZone();
    qint64 m_offsetMs = 0;
    qint64 m_from = 0;
    qint64 m_until = 0; // [m_from, m_until) has m_offsetMs
};

void appendDigits(QByteArray& out, int v, int width)
{
    char digits[12];
    for (int k = width - 1; k >= 0; --k, v /= 10)
        digits[k] = char('0' + v % 10);
    out.append(digits, width);
}

// "2027-01-02" + separator + "05:26:03.019" for a local time counted as if
// the local clock were UTC; the date's text is made once a day.
class TLocalTimeText {
public:
    void Append(QByteArray& out, qint64 localMs, char separator)
    {
        const qint64 day = floorDiv(localMs, kDayMs);
        if (day != m_day) {
            m_day = day;
            m_date = QDate::fromJulianDay(day + 2440588).toString(Qt::ISODate).toLatin1();
        }
        out += m_date;
        out += separator;
        const int ms = int(localMs - day * kDayMs);
        appendDigits(out, ms / 3'600'000, 2);
        out += ':';
        appendDigits(out, ms / 60'000 % 60, 2);
        out += ':';
        appendDigits(out, ms / 1000 % 60, 2);
        out += '.';
        appendDigits(out, ms % 1000, 3);
    }

private:
    qint64 m_day = std::numeric_limits<qint64>::min();
    QByteArray m_date;
};

// The zone in ISO 8601: "Z" for UTC, else "+03:00".
QByteArray isoOffset(qint64 offsetMs)
{
    if (offsetMs == 0)
        return "Z";
    QByteArray out(1, offsetMs < 0 ? '-' : '+');
    const int minutes = int(qAbs(offsetMs) / 60'000);
    appendDigits(out, minutes / 60, 2);
    out += ':';
    appendDigits(out, minutes % 60, 2);
    return out;
}

} // namespace

TSignalCsv TSignalHistory::Csv() const
{
    TSignalCsv csv;
    csv.m_subs.reserve(m_subs.size());
    for (const Subscriber& s : m_subs)
        csv.m_subs.push_back({s.stats.row, csvField(s.stats.address),
                              std::vector<TSignalSample>(s.samples.begin(), s.samples.end())});
    return csv;
}

bool TSignalHistory::WriteCsv(QIODevice& out) const { return Csv().Write(out); }

bool TSignalHistory::SaveCsv(const QString& path, QString* error) const
{
    return Csv().Save(path, error);
}

bool TSignalCsv::Write(QIODevice& out) const
{
    QByteArray buf("\xEF\xBB\xBF");
    buf += QStringLiteral("Время;Дата и время;Номер;Адрес;Уровень, дБ;Состояние\r\n").toUtf8();
    QByteArray statuses[3];
    for (int k = 0; k < 3; ++k)
        statuses[k] = csvField(SignalStatusName(TSignalStatus(k)));
    QList<QByteArray> rows;
    for (const Subscriber& s : m_subs)
        rows << QByteArray::number(s.row);

    TLocalOffsets offsets;
    TLocalTimeText local;
    qint64 zoneMs = 1; // no offset is odd milliseconds: the first sample sets it
    QByteArray zone;
    // Each subscriber's samples are in time order: merge them.
    std::vector<size_t> next(m_subs.size(), 0);
    for (;;) {
        int pick = -1;
        qint64 best = std::numeric_limits<qint64>::max();
        for (int i = 0; i < int(m_subs.size()); ++i) {
            if (next[i] < m_subs[i].samples.size() && m_subs[i].samples[next[i]].msecs < best) {
                best = m_subs[i].samples[next[i]].msecs;
                pick = i;
            }
        }
        if (pick < 0)
            break;
        const TSignalSample& s = m_subs[pick].samples[next[pick]++];
        const qint64 offset = offsets.OffsetMs(s.msecs);
        if (offset != zoneMs) {
            zoneMs = offset;
            zone = isoOffset(offset);
        }
        local.Append(buf, s.msecs + offset, 'T');
        buf += zone;
        buf += ';';
        local.Append(buf, s.msecs + offset, ' ');
        buf += ';';
        buf += rows[pick];
        buf += ';';
        buf += m_subs[pick].address;
        buf += ';';
        if (s.status == TSignalStatus::Ok)
            buf += QByteArray::number(s.level);
        buf += ';';
        buf += statuses[qBound(0, int(s.status), 2)];
        buf += "\r\n";
        if (buf.size() >= 64 * 1024) {
            // A short count is a failure too: a full disk takes what fits.
            if (out.write(buf) != buf.size())
                return false;
            buf.clear();
        }
    }
    return out.write(buf) == buf.size();
}

bool TSignalCsv::Save(const QString& path, QString* error) const
{
    QSaveFile file(path);
    file.setDirectWriteFallback(false);
    // Unbuffered: the text comes in large pieces already, and a write that
    // fails part-way is seen by the write itself rather than lost in a flush.
    errno = 0;
    if (file.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
        if (Write(file) && file.commit())
            return true;
        const int err = errno;
        file.cancelWriting();
        errno = err;
    }
    if (error)
        *error = FileErrorReason(errno, file.errorString());
    return false;
}

// ------------------------------------------------------------------- trend

TSignalTrend TSignalHistory::Trend(const std::deque<TSignalSample>& samples, qint64 msecs,
                                   qint64 windowMs)
{
    // Times relative to msecs, in seconds, keep the sums small.
    double n = 0, st = 0, sl = 0, stt = 0, stl = 0;
    // Walks from the newest sample back, so the loop can stop at the window's edge without
    // scanning the whole history.
    for (auto it = samples.rbegin(); it != samples.rend(); ++it) {
        if (it->msecs > msecs)
            continue;
        if (it->msecs <= msecs - windowMs)
            break;
        if (it->status != TSignalStatus::Ok)
            continue;
        const double t = (it->msecs - msecs) / 1000.0;
        n += 1;
        st += t;
        sl += it->level;
        stt += t * t;
        stl += t * it->level;
    }
    // Zero when all levels share one time, where no slope exists.
    const double spread = n * stt - st * st;
    if (n < 2 || spread <= 0)
        return TSignalTrend::Unknown;
    // Levels -80, -78 and -76 at -4, -2 and 0 seconds give 24 / 24 = 1 dB per second, so 5 dB over
    // a 5000 ms window: Rising.
    const double dbPerSecond = (n * stl - st * sl) / spread;
    const double change = dbPerSecond * windowMs / 1000.0;
    if (change >= 1.5)
        return TSignalTrend::Rising;
    if (change <= -1.5)
        return TSignalTrend::Falling;
    return TSignalTrend::Steady;
}

TSignalHistory& SignalHistory()
{
    // Created on the first call and shared by all later ones.
    static TSignalHistory history;
    return history;
}
