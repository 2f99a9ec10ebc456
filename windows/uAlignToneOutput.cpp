// The tone module: the default audio output through Qt Multimedia.
#include "windows/uAlignToneOutput.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSink>
#include <QMediaDevices>
#include <QObject>

#include <memory>

namespace {

// Owns the sink and ties playback to its own lifetime: the constructor starts pulling from source,
// the destructor stops. The source is only borrowed and must outlive the player.
class TAudioTonePlayer : public TTonePlayer {
public:
    TAudioTonePlayer(const QAudioDevice& device, const QAudioFormat& format, QIODevice* source,
                     int sampleRate)
        : m_sink(device, format)
    {
        // In bytes: 22050 / 10 * 2 = 4410, that is 2205 samples of two bytes. It has to be set
        // before start, which fixes the buffer.
        m_sink.setBufferSize(sampleRate / 10 * 2); // 100 ms: the pitch follows soon
        m_sink.start(source);
    }
    ~TAudioTonePlayer() override { m_sink.stop(); }
    bool Playing() const { return m_sink.error() == QAudio::NoError; }

private:
    QAudioSink m_sink;
};

} // namespace

class TAudioToneOutput : public QObject, public TToneOutput {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID TToneOutput_iid)
    Q_INTERFACES(TToneOutput)
public:
    bool OutputAvailable() const override { return !QMediaDevices::defaultAudioOutput().isNull(); }

    TTonePlayer* Play(QIODevice* source, int sampleRate) override
    {
        // Asked anew on each call, so a changed default device is used from the next Play on.
        const QAudioDevice device = QMediaDevices::defaultAudioOutput();
        if (device.isNull())
            return nullptr;
        QAudioFormat format;
        format.setSampleRate(sampleRate);
        format.setChannelCount(1);
        format.setSampleFormat(QAudioFormat::Int16);
        if (!device.isFormatSupported(format))
            return nullptr;
        auto player = std::make_unique<TAudioTonePlayer>(device, format, source, sampleRate);
        // A sink that failed to start is destroyed here with its player; otherwise ownership
        // passes to the caller.
        return player->Playing() ? player.release() : nullptr;
    }
};

#include "uAlignToneOutput.moc"
