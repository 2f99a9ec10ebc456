#pragma once
#ifdef RFLINK_LINK_LIBRARY
#error "a gui header in the device link: it belongs to rflink_gui"
#endif
// The antenna-alignment tone: its pitch follows a subscriber's level so that
// the person on the mast can hear it without looking at the screen.
// The generator is plain arithmetic; TAlignTone plays it where the system
// has an audio output, through the tone module (windows/uAlignToneOutput),
// which it loads the first time it is asked.

#include <QIODevice>
#include <QObject>

#include <atomic>
#include <memory>
#include <optional>

class TTonePlayer;

// Pitch for a level: 300 Hz at -39 dB and below, doubling every 13 dB (an
// octave per colour band of the bar) up to 2400 Hz at 0 dB and above; 0,
// silence, without a level.
double ToneFrequency(std::optional<int> level);

// Where a tone left off, so that the next piece goes on from there.
struct TToneState {
    double phase = 0; // radians
    double gain = 0;  // 0..1
    double hz = 0;    // the pitch sounding now
};

// Fills out with a sine of freqHz as 16-bit samples, going on from *state.
// The loudness moves towards full, or towards silence when freqHz is 0 (at
// the last pitch), by a small step per sample, so that switching the tone on
// or off does not click; a change of pitch keeps the phase and so does not
// click either.
void SynthesizeTone(qint16* out, int count, int sampleRate, double freqHz, TToneState* state);

// The endless tone as a readable device, for an audio sink that pulls.
class TToneSource : public QIODevice {
    Q_OBJECT
public:
    static constexpr int kSampleRate = 22050;
    explicit TToneSource(QObject* parent = nullptr);
    void SetFrequency(double hz) { m_freq.store(hz); }
    bool isSequential() const override { return true; }
    qint64 bytesAvailable() const override { return 4096 + QIODevice::bytesAvailable(); }

protected:
    qint64 readData(char* data, qint64 maxSize) override;
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    std::atomic<double> m_freq{0};
    TToneState m_state;
};

class TAlignTone : public QObject {
    Q_OBJECT
public:
    explicit TAlignTone(QObject* parent = nullptr);
    ~TAlignTone() override;

    // Whether the system offers an audio output at all (false as well when
    // the tone module is missing).
    static bool OutputAvailable();
    // Where the tone module is looked for first (the build tree, for tests).
    static void SetModuleFolder(const QString& folder);

    bool Start(); // false when no output could be opened
    void Stop();
    bool IsPlaying() const { return m_sink != nullptr; }
    void SetLevel(std::optional<int> level);
    double Frequency() const { return m_freq; }

private:
    std::unique_ptr<TToneSource> m_source;
    std::unique_ptr<TTonePlayer> m_sink;
    double m_freq = 0;
};
