/*
 * Turns a level into a pitch and feeds it to an audio player as an endless stream of samples.
 * Start fetches the output from a plugin that is looked up once, creates the source and hands it
 * to Play; from then on the player pulls samples through readData, which continues the wave from
 * the source's own state. SetLevel reaches a playing source only through its atomic frequency, so
 * the pulling side needs no lock. A module folder has to be set before the first use of the
 * output, because the lookup's result is kept.
 */
#include "windows/uAlignTone.h"

#include "windows/uAlignToneOutput.h"

#include <QCoreApplication>
#include <QDir>
#include <QPluginLoader>

#include <cmath>

namespace {
constexpr double kLowestHz = 300;
constexpr int kLowestDb = -39; // the bar's own range
constexpr int kHighestDb = 0;
constexpr double kDbPerOctave = 13;
// Peak amplitude is about 9830, so a rounded sample always fits in 16 bits.
constexpr double kVolume = 0.3 * 32767;
constexpr double kGainStep = 1.0 / 441; // about 20 ms from silence to full at 22050 Hz
constexpr double kTwoPi = 6.283185307179586;

QString& moduleFolder()
{
    static QString folder;
    return folder;
}

// Installed, the module lies in the program's library folder; in the build
// tree, beside the program.
QStringList moduleFolders()
{
    const QString programDir = QCoreApplication::applicationDirPath();
    QStringList folders{QDir(programDir).absoluteFilePath(QStringLiteral(RFLINK_TONE_MODULE_DIR)),
                        programDir};
    if (!moduleFolder().isEmpty())
        folders.prepend(moduleFolder());
    return folders;
}

// Loaded once, kept loaded; nullptr when it is not there.
TToneOutput* toneOutput()
{
    // The search runs on the first call only, and a failure is remembered too: later calls return
    // nullptr without trying again.
    static TToneOutput* output = [] {
        TToneOutput* found = nullptr;
        QStringList errors;
        for (const QString& folder : moduleFolders()) {
            // The application owns the loader that succeeds; those that fail are deleted in the
            // loop once their error text is taken.
            auto* loader =
                new QPluginLoader(QDir(folder).absoluteFilePath(QStringLiteral("rflinksetup-tone")),
                                  QCoreApplication::instance());
            found = qobject_cast<TToneOutput*>(loader->instance());
            if (found)
                break;
            errors << loader->errorString();
            delete loader;
        }
        if (!found)
            qWarning("alignment tone: no sound module (%s)", qPrintable(errors.join("; ")));
        return found;
    }();
    return output;
}
} // namespace

double ToneFrequency(std::optional<int> level)
{
    if (!level)
        return 0;
    // Clamped first, so the exponent stays within 0 to 3. For example, -26 is 13 above the lowest
    // level, one octave up: 600 Hz.
    const int c = qBound(kLowestDb, *level, kHighestDb);
    return kLowestHz * std::pow(2.0, (c - kLowestDb) / kDbPerOctave);
}

void SynthesizeTone(qint16* out, int count, int sampleRate, double freqHz, TToneState* state)
{
    const double target = freqHz > 0 ? 1.0 : 0.0;
    // With no frequency the old pitch stays in the state, so the fade to silence still has a wave
    // to shrink.
    if (freqHz > 0)
        state->hz = freqHz;
    const double step = kTwoPi * state->hz / sampleRate;
    for (int i = 0; i < count; ++i) {
        if (state->gain < target)
            state->gain = qMin(target, state->gain + kGainStep);
        else if (state->gain > target)
            state->gain = qMax(target, state->gain - kGainStep);
        out[i] = qint16(std::lround(kVolume * state->gain * std::sin(state->phase)));
        // Wrapped at a full turn, so the phase keeps its precision however long the tone plays.
        state->phase = std::fmod(state->phase + step, kTwoPi);
    }
}

TToneSource::TToneSource(QObject* parent) : QIODevice(parent) {}

qint64 TToneSource::readData(char* data, qint64 maxSize)
{
    // Two bytes per sample, at most 8192 samples a call; an odd last byte is left unfilled and not
    // counted in the result.
    const int count = int(qMin<qint64>(maxSize / 2, 8192));
    SynthesizeTone(reinterpret_cast<qint16*>(data), count, kSampleRate, m_freq.load(), &m_state);
    return qint64(count) * 2;
}

TAlignTone::TAlignTone(QObject* parent) : QObject(parent) {}

TAlignTone::~TAlignTone() { Stop(); }

bool TAlignTone::OutputAvailable()
{
    TToneOutput* output = toneOutput();
    return output && output->OutputAvailable();
}

void TAlignTone::SetModuleFolder(const QString& folder) { moduleFolder() = folder; }

bool TAlignTone::Start()
{
    if (m_sink)
        return true;
    TToneOutput* output = toneOutput();
    if (!output)
        return false;
    m_source = std::make_unique<TToneSource>();
    // Unbuffered: the sink asks for what it plays next, so a new pitch is
    // heard within the sink's own buffer, not after a read-ahead.
    m_source->open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    // A level set before Start is already in m_freq, so the first samples have its pitch.
    m_source->SetFrequency(m_freq);
    m_sink.reset(output->Play(m_source.get(), TToneSource::kSampleRate));
    if (!m_sink) {
        Stop();
        return false;
    }
    return true;
}

void TAlignTone::Stop()
{
    // The player goes first, because it reads from the source until it is destroyed.
    m_sink.reset();
    m_source.reset();
}

void TAlignTone::SetLevel(std::optional<int> level)
{
    m_freq = ToneFrequency(level);
    if (m_source)
        m_source->SetFrequency(m_freq);
}
