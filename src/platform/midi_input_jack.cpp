/*
 * Opens a JACK client with one MIDI input port and passes what arrives to the caller's receiver.
 * open() runs on the caller's thread: it registers the port, picks a source, activates the client
 * and connects. From activation on, JACK's thread enters through process() and runs take_events(),
 * so the receiver is called there and must suit a realtime thread. The object itself is the
 * callback's argument and must stay at its address until the client is closed.
 */
#include "platform/midi_input_jack.h"

#include <jack/jack.h>
#include <jack/midiport.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

const char* const CLIENT = "kobla";
const char* const PORT = "midi_in";

// The MIDI outputs of the server's other clients, in its order.
std::vector<std::string> midi_sources(jack_client_t* client) {
    std::vector<std::string> names;
    const char** ports = jack_get_ports(client, nullptr, JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput);
    for (const char** p = ports; p != nullptr && *p != nullptr; p++) names.push_back(*p);
    if (ports != nullptr) jack_free(ports);
    return names;
}

// The first source for "", the numbered one, or the first whose name contains the text; -1 for none.
int pick_source(const std::vector<std::string>& names, const char* choice) {
    if (choice[0] == 0) return names.empty() ? -1 : 0;
    char* end = nullptr;
    const long number = std::strtol(choice, &end, 10);
    // Digits to the end make an index from 0: with three sources "2" is the last, while "3" gives
    // -1 and is never tried as a name. "2i" stops at the i and goes to the name search.
    if (*end == 0) return number >= 0 && size_t(number) < names.size() ? int(number) : -1;
    for (size_t i = 0; i < names.size(); i++)
        if (names[i].find(choice) != std::string::npos) return int(i);
    return -1;
}

class JackMidiPort : public MidiInputPort {
   public:
    JackMidiPort(MidiReceiver receiver, void* ctx) : receiver_(receiver), ctx_(ctx) {}
    ~JackMidiPort() override {
        // Closing ends the callbacks before the members they use are destroyed.
        if (client_ != nullptr) jack_client_close(client_);
    }

    bool open(const char* choice) {
        client_ = jack_client_open(CLIENT, JackNoStartServer, nullptr);
        if (client_ == nullptr) return false;
        port_ = jack_port_register(client_, PORT, JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0);
        // JACK accepts a process callback only while the client is inactive.
        if (port_ == nullptr || jack_set_process_callback(client_, process, this) != 0) return false;
        const std::vector<std::string> sources = midi_sources(client_);
        const int source = pick_source(sources, choice);
        if (source < 0 && choice[0] != 0) return false;  // a named source that is not there
        if (jack_activate(client_) != 0) return false;
        // Connecting needs an active client. If it is refused, the port stays open unconnected and
        // source_ stays empty.
        if (source >= 0 && jack_connect(client_, sources[size_t(source)].c_str(), jack_port_name(port_)) == 0)
            source_ = sources[size_t(source)];
        return true;
    }

    std::string description() const override { return source_.empty() ? "jack" : "jack <- " + source_; }

   private:
    static int process(jack_nframes_t frames, void* self) {
        static_cast<JackMidiPort*>(self)->take_events(frames);
        return 0;
    }
    void take_events(jack_nframes_t frames) {
        // The buffer is valid for this cycle only, so it is fetched anew each time.
        void* buffer = jack_port_get_buffer(port_, frames);
        const uint32_t count = jack_midi_get_event_count(buffer);
        for (uint32_t i = 0; i < count; i++) {
            jack_midi_event_t event;
            if (jack_midi_event_get(&event, buffer, i) != 0) continue;
            // join_ outlives the cycle, so a message begun in one can end in a later one.
            live_join_event(join_, event.buffer, int(event.size), [this](const uint8_t* bytes, int len) {
                // Short messages, and whole system-exclusive ones.
                if (len <= 3 || bytes[0] == 0xF0) receiver_(ctx_, bytes, len);
            });
        }
    }

    MidiReceiver receiver_;
    void* ctx_;
    jack_client_t* client_ = nullptr;
    jack_port_t* port_ = nullptr;
    SysexJoin join_;
    std::string source_;
};

}  // namespace

std::unique_ptr<MidiInputPort> jack_midi_input_open(const char* choice, MidiReceiver receiver, void* ctx) {
    auto port = std::make_unique<JackMidiPort>(receiver, ctx);
    if (!port->open(choice)) return nullptr;
    return port;
}
