/*
 * Turns a signal level into a continuous tone whose pitch rises with the level. SetLevel converts
 * the level to a frequency and hands it to the source; the audio sink pulls samples through
 * readData, which calls SynthesizeTone. Phase, gain and last pitch are carried in a TToneState
 * from one block to the next, so blocks join without a jump. A level set before Start is kept and
 * used once the source exists.
 */
#include "windows/uAlignTone.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSink>
#include <QMediaDevices>

#include <cmath>

namespace {
constexpr double kLowestHz = 300;
constexpr int kLowestDb = -39; // the bar's own range
constexpr int kHighestDb = 0;
constexpr double kDbPerOctave = 13;
constexpr double kVolume = 0.3 * 32767;
constexpr double kGainStep = 1.0 / 441; // about 20 ms from silence to full at 22050 Hz
constexpr double kTwoPi = 6.283185307179586;
} // namespace

double ToneFrequency(std::optional<int> level)
{
    if (!level)
        return 0;
    const int c = qBound(kLowestDb, *level, kHighestDb);
    // The pitch doubles every 13 dB: -39 gives 300 Hz, -26 gives 600 Hz and 0 gives 2400 Hz.
    // Levels outside the range are clamped to its ends.
    return kLowestHz * std::pow(2.0, (c - kLowestDb) / kDbPerOctave);
}

void SynthesizeTone(qint16* out, int count, int sampleRate, double freqHz, TToneState* state)
{
    const double target = freqHz > 0 ? 1.0 : 0.0;
    // On silence the last pitch stays in the state, so the tone fades out at that pitch instead of
    // freezing mid-wave.
    if (freqHz > 0)
        state->hz = freqHz;
    const double step = kTwoPi * state->hz / sampleRate;
    for (int i = 0; i < count; ++i) {
        if (state->gain < target)
            state->gain = qMin(target, state->gain + kGainStep);
        else if (state->gain > target)
            state->gain = qMax(target, state->gain - kGainStep);
        out[i] = qint16(std::lround(kVolume * state->gain * std::sin(state->phase)));
        // The phase runs on through a pitch change, which avoids a click; wrapping keeps it small
        // and precise.
        state->phase = std::fmod(state->phase + step, kTwoPi);
    }
}

TToneSource::TToneSource(QObject* parent) : QIODevice(parent) {}

qint64 TToneSource::readData(char* data, qint64 maxSize)
{
    // Counted in 16-bit samples, so an odd last byte is left unfilled. Larger requests are served
    // in part, and the next call continues from m_state.
    const int count = int(qMin<qint64>(maxSize / 2, 8192));
    SynthesizeTone(reinterpret_cast<qint16*>(data), count, kSampleRate, m_freq.load(), &m_state);
    return qint64(count) * 2;
}

TAlignTone::TAlignTone(QObject* parent) : QObject(parent) {}

TAlignTone::~TAlignTone() { Stop(); }

bool TAlignTone::OutputAvailable() { return !QMediaDevices::defaultAudioOutput().isNull(); }

bool TAlignTone::Start()
{
    if (m_sink)
        return true;
    const QAudioDevice device = QMediaDevices::defaultAudioOutput();
    if (device.isNull())
        return false;
    QAudioFormat format;
    format.setSampleRate(TToneSource::kSampleRate);
    format.setChannelCount(1);
    format.setSampleFormat(QAudioFormat::Int16);
    if (!device.isFormatSupported(format))
        return false;
    m_source = std::make_unique<TToneSource>();
    // Unbuffered: the sink asks for what it plays next, so a new pitch is
    // heard within the sink's own buffer, not after a read-ahead.
    m_source->open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    m_source->SetFrequency(m_freq);
    m_sink = std::make_unique<QAudioSink>(device, format);
    // A tenth of a second of samples at two bytes each.
    m_sink->setBufferSize(TToneSource::kSampleRate / 10 * 2); // 100 ms: the pitch follows soon
    m_sink->start(m_source.get());
    if (m_sink->error() != QAudio::NoError) {
        Stop();
        return false;
    }
    return true;
}

void TAlignTone::Stop()
{
    // The sink reads from the source, so it is stopped and destroyed first. Calling this with
    // nothing running does no harm, and Start relies on it to clean up after a failure.
    if (m_sink)
        m_sink->stop();
    m_sink.reset();
    m_source.reset();
}

void TAlignTone::SetLevel(std::optional<int> level)
{
    m_freq = ToneFrequency(level);
    if (m_source)
        m_source->SetFrequency(m_freq);
}
