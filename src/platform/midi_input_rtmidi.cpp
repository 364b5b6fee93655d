#include <fcntl.h>
#include <rtmidi/RtMidi.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "host/midi_input.h"
#include "platform/midi_input.h"
#include "platform/midi_input_jack.h"

namespace {

const char* const ALSA_CLIENT = "Kobla";
const char* const ALSA_PORT = "Kobla";

// RtMidi reports through exceptions or this callback; a failure here only means "no live input".
void ignore_errors(RtMidiError::Type, const std::string&, void* failed) {
    *static_cast<bool*>(failed) = true;
}

void on_message(double, std::vector<unsigned char>* message, void* self);

class RtMidiPort : public MidiInputPort {
   public:
    RtMidiPort(RtMidi::Api api, const char* client, MidiReceiver receiver, void* ctx)
        : in_(api, client), receiver_(receiver), ctx_(ctx) {
        in_.setErrorCallback(ignore_errors, &failed_);
    }
    ~RtMidiPort() override {
        if (open_) in_.closePort();
    }

    // Our port, connected to the chosen source when there is one. False when the layer refused.
    bool open(const char* choice, const char* port_name) {
        try {
            const int source = pick_source(choice);
            if (failed_) return false;
            if (source < 0 && choice[0] != 0) return false;  // a named source that is not there
            in_.ignoreTypes(false, true, true);  // sysex comes through; clock and active sensing do not
            in_.setCallback(on_message, this);
            if (source >= 0) {
                source_ = in_.getPortName(unsigned(source));
                in_.openPort(unsigned(source), port_name);
            } else {
                in_.openVirtualPort(port_name);
            }
        } catch (const RtMidiError&) {
            return false;
        }
        open_ = !failed_;
        return open_;
    }

    std::string description() const override {
        std::string text = RtMidi::getApiName(in_.getCurrentApi());
        text += source_.empty() ? "" : " <- " + source_;
        return text;
    }

    void deliver(const std::vector<unsigned char>& m) {
        // The layer joins a system-exclusive message's parts until one ends in F7, so after one left
        // unterminated it hands over the next event glued to it: cut at its status byte again.
        live_join_event(join_, m.data(), int(m.size()), [this](const uint8_t* bytes, int len) {
            if (len <= 3 || bytes[0] == 0xF0) receiver_(ctx_, bytes, len);
        });
    }

   private:
    // The first source for "", the numbered one, or the first whose name contains the text; -1 when
    // there is none.
    int pick_source(const char* choice) {
        const unsigned count = in_.getPortCount();
        if (choice[0] == 0) return count > 0 ? 0 : -1;
        char* end = nullptr;
        const long number = std::strtol(choice, &end, 10);
        if (*end == 0) return number >= 0 && unsigned(number) < count ? int(number) : -1;
        for (unsigned i = 0; i < count; i++)
            if (in_.getPortName(i).find(choice) != std::string::npos) return int(i);
        return -1;
    }

    mutable RtMidiIn in_;
    MidiReceiver receiver_;
    void* ctx_;
    bool failed_ = false;
    bool open_ = false;
    std::string source_;
    SysexJoin join_;
};

void on_message(double, std::vector<unsigned char>* message, void* self) {
    static_cast<RtMidiPort*>(self)->deliver(*message);
}

// Standard error sent to /dev/null for the object's lifetime.
class QuietStderr {
   public:
    QuietStderr() : saved_(dup(STDERR_FILENO)) {
        std::fflush(stderr);
        const int null = open("/dev/null", O_WRONLY);
        if (null >= 0) {
            dup2(null, STDERR_FILENO);
            close(null);
        }
    }
    ~QuietStderr() {
        if (saved_ < 0) return;
        std::fflush(stderr);
        dup2(saved_, STDERR_FILENO);
        close(saved_);
    }
    QuietStderr(const QuietStderr&) = delete;
    QuietStderr& operator=(const QuietStderr&) = delete;

   private:
    int saved_;
};

std::unique_ptr<MidiInputPort> try_open(RtMidi::Api api, const char* client, const char* port,
                                        const char* choice, MidiReceiver receiver, void* ctx) {
    try {
        auto p = std::make_unique<RtMidiPort>(api, client, receiver, ctx);
        if (p->open(choice, port)) return p;
    } catch (const RtMidiError&) {
    }
    return nullptr;
}

}  // namespace

std::unique_ptr<MidiInputPort> midi_input_open(const char* choice, MidiReceiver receiver, void* ctx) {
    if (std::strcmp(choice, "none") == 0) return nullptr;
    // The MIDI layers print their own complaints (no JACK server, no sequencer device) on standard
    // error while they are tried; a program without live input says nothing, so they go nowhere.
    QuietStderr quiet;
    if (auto jack = jack_midi_input_open(choice, receiver, ctx)) return jack;
    return try_open(RtMidi::LINUX_ALSA, ALSA_CLIENT, ALSA_PORT, choice, receiver, ctx);
}
