/*
 * Keeps samples and running statistics per subscriber, and turns them into a CSV export and a
 * trend. Replies and unanswered polls both end in append(), which stamps the run, trims the deque,
 * updates the statistics and emits recorded(). One open poll at a time links BeginPoll,
 * RecordReply and EndPoll; it decides whether a reply counts towards the loss figures or is only a
 * sample. Statistics are accumulated as samples arrive, never recomputed from the deque, so
 * trimming leaves them unchanged.
 */
#include "signal/uSignalHistory.h"

#include <QDateTime>
#include <QIODevice>
#include <QSaveFile>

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

namespace {
// The address comes from the device: a separator, quote or line break in it
// must not shift the columns.
QByteArray csvField(const QString& text)
{
    // Quotes inside are doubled and the whole is quoted, so a;b"c becomes "a;b""c".
    QByteArray f = text.toUtf8();
    if (f.contains(';') || f.contains('"') || f.contains('\r') || f.contains('\n'))
        f = '"' + f.replace('"', "\"\"") + '"';
    return f;
}

QByteArray isoLocal(qint64 msecs)
{
    const QDateTime local = QDateTime::fromMSecsSinceEpoch(msecs);
    // Converting to a fixed offset makes the ISO text carry it, so times stay unambiguous across a
    // clock change.
    return local.toOffsetFromUtc(local.offsetFromUtc()).toString(Qt::ISODateWithMs).toLatin1();
}
} // namespace

bool TSignalHistory::WriteCsv(QIODevice& out) const
{
    QByteArray buf("\xEF\xBB\xBF");
    buf += QStringLiteral("Время;Номер;Адрес;Уровень, дБ;Состояние\r\n").toUtf8();

    // Each subscriber's samples are in time order: merge them.
    std::vector<size_t> next(m_subs.size(), 0);
    QList<QByteArray> addresses;
    for (const Subscriber& s : m_subs)
        addresses << csvField(s.stats.address);
    for (;;) {
        int pick = -1;
        qint64 best = std::numeric_limits<qint64>::max();
        for (int i = 0; i < int(m_subs.size()); ++i) {
            // The strict comparison gives equal times to the lower index, which keeps the order
            // repeatable.
            if (next[i] < m_subs[i].samples.size() && m_subs[i].samples[next[i]].msecs < best) {
                best = m_subs[i].samples[next[i]].msecs;
                pick = i;
            }
        }
        if (pick < 0)
            break;
        const TSignalSample& s = m_subs[pick].samples[next[pick]++];
        buf += isoLocal(s.msecs);
        buf += ';';
        buf += QByteArray::number(m_subs[pick].stats.row);
        buf += ';';
        buf += addresses[pick];
        buf += ';';
        if (s.status == TSignalStatus::Ok)
            buf += QByteArray::number(s.level);
        buf += ';';
        buf += SignalStatusName(s.status).toLatin1();
        buf += "\r\n";
        if (buf.size() >= 64 * 1024) {
            // A short count is a failure too: a full disk takes what fits.
            if (out.write(buf) != buf.size())
                return false;
            buf.clear();
        }
    }
    // Writes the remainder; an empty history still yields the header line.
    return out.write(buf) == buf.size();
}

bool TSignalHistory::SaveCsv(const QString& path, QString* error) const
{
    QSaveFile file(path);
    // Unbuffered: the text comes in large pieces already, and a write that
    // fails part-way is seen by the write itself rather than lost in a flush.
    if (file.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
        // The target is replaced only by commit(), reached only after every write succeeded.
        if (WriteCsv(file) && file.commit())
            return true;
        file.cancelWriting();
    }
    if (error)
        *error = file.errorString();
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
