#pragma once
#ifdef RFLINK_LINK_LIBRARY
#error "a gui header in the device link: it belongs to rflink_gui"
#endif
// The sound card side of the alignment tone, in a module of its own: the
// audio library it needs (and the sound system's libraries behind it) is
// loaded only when the tone is first wanted, not with the program.

#include <QtPlugin>

class QIODevice;

// Plays for as long as it lives.
class TTonePlayer {
public:
    virtual ~TTonePlayer() = default;
};

class TToneOutput {
public:
    virtual ~TToneOutput() = default;
    // Whether the system offers an audio output at all.
    virtual bool OutputAvailable() const = 0;
    // Plays mono 16-bit samples pulled from source at sampleRate on the
    // default output; nullptr when none could be opened.
    virtual TTonePlayer* Play(QIODevice* source, int sampleRate) = 0;
};

#define TToneOutput_iid "org.example.zarit.rflinksetup.ToneOutput/1"
Q_DECLARE_INTERFACE(TToneOutput, TToneOutput_iid)
