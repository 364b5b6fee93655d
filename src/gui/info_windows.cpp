// The manager of the information windows: which are open, their places at exit and at the next start.
#include "gui/info_windows.h"

#include <QEvent>

namespace {

// Closing a window closes the windows it owns: the places are taken before, while they are still open.
class CloseWatch : public QObject {
   public:
    explicit CloseWatch(std::function<void()> before_close) : before_close_(std::move(before_close)) {}
    bool eventFilter(QObject*, QEvent* ev) override {
        if (ev->type() == QEvent::Close) before_close_();
        // The event is only watched: false lets it go on to the window, which then closes as
        // usual.
        return false;
    }

   private:
    std::function<void()> before_close_;
};

}  // namespace

InfoWindows::InfoWindows(Engine& e, WindowLayout& layout, QWidget* owner)
    : e_(e), layout_(layout), owner_(owner) {
    if (owner_ == nullptr) return;
    owner_watch_ = std::make_unique<CloseWatch>([this] { close_at_exit(); });
    owner_->installEventFilter(owner_watch_.get());
}

InfoWindows::~InfoWindows() {
    // The filter comes off before the rest, so the owner cannot call into a manager that is going
    // away. If the owner has already closed, close_at_exit() does nothing here.
    if (owner_ && owner_watch_) owner_->removeEventFilter(owner_watch_.get());
    close_at_exit();
}

InfoWindow* InfoWindows::window(WindowId w) const {
    return windows_[w].data();
}

bool InfoWindows::song_has_lyrics() const {
    return e_.seq.num_lyrics > 0;
}

// Gives null for an id that has no information window, and open() then leaves things as they are.
InfoWindow* InfoWindows::create(WindowId w) {
    switch (w) {
        case WIN_MIDI:
            return make_midi_window(e_, layout_, owner_);
        case WIN_SAMPLE:
            return make_sample_window(e_, layout_, owner_);
        case WIN_TRACK:
            return make_track_window(e_, layout_, owner_);
        case WIN_KARAOKE:
            return make_lyrics_window(e_, layout_, owner_);
        case WIN_SPECTRUM:
            return make_spectrum_window(e_, layout_, owner_);
        default:
            return nullptr;
    }
}

// Opens a window, or brings it to the front if it is open already, so there is at most one of each
// kind. Asking for the lyrics of a song without any closes a lyrics window left from an earlier
// song.
void InfoWindows::open(WindowId w) {
    if (w == WIN_KARAOKE && !song_has_lyrics()) {
        if (windows_[w]) windows_[w]->close();
        return;
    }
    if (InfoWindow* open = windows_[w].data()) {
        // Also brings a minimised window back to its normal size; raise() alone would leave it
        // minimised.
        open->showNormal();
        open->raise();
        return;
    }
    InfoWindow* win = create(w);
    if (win == nullptr) return;
    win->on_closed = [this](WindowId id) { closed(id); };
    windows_[w] = win;
    win->show();
}

void InfoWindows::open_all() {
    for (WindowId w : {WIN_SPECTRUM, WIN_TRACK, WIN_SAMPLE, WIN_MIDI, WIN_KARAOKE}) open(w);
    if (owner_) {
        // Done after the new windows are shown, so the main window ends in front with the keyboard
        // focus.
        owner_->raise();
        owner_->activateWindow();
    }
}

// The lyrics wait for a song with lyrics: "Info" opens them.
void InfoWindows::reopen_from_layout() {
    for (WindowId w : {WIN_MIDI, WIN_SAMPLE, WIN_TRACK, WIN_SPECTRUM}) {
        const WindowPlace& p = layout_.place[w];
        if (!p.valid || p.show == 0) continue;
        open(w);
        if (p.show == 2 && windows_[w]) windows_[w]->showMinimized();
    }
    // The main window stays the one in front, as after its Info button.
    if (owner_) {
        owner_->raise();
        owner_->activateWindow();
    }
}

void InfoWindows::closed(WindowId w) {
    // Qt deletes a closed window only later, from the event loop. Until then the QPointer would
    // still lead to it, and open() would raise a dying window instead of making a new one.
    windows_[w] = nullptr;
}

void InfoWindows::refresh() {
    for (auto& w : windows_)
        if (w) w->refresh();
}

// A window that is not open at exit is not reopened at the next start.
void InfoWindows::close_at_exit() {
    // The owner's close event and the destructor both come here. A second run would find no
    // windows and overwrite the stored places with "closed", so only the first one counts.
    if (exited_) return;
    exited_ = true;
    for (int id = WIN_MIDI; id < WIN_COUNT; ++id) {
        QPointer<InfoWindow>& w = windows_[id];
        if (!w) {
            layout_.place[id].show = 0;
            continue;
        }
        // Stored as open although it is about to go, which is what brings it back at the next
        // start.
        w->store_placement(true);
        w->on_closed = nullptr;
        // Deleting sends no close event, so closeEvent cannot store the window as closed after
        // all.
        delete w.data();
        w = nullptr;
    }
}

void InfoWindows::setup_dialog() {
    SetupDialog d(e_, owner_);
    d.exec();
}
