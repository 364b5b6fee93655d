/*
 * Shows the engine's state in small windows beside the main one and lets the user change a few of
 * its settings. InfoWindows creates the windows on demand, passes refresh() on to the open ones
 * and stores their places in the shared layout, once, before the owner closes. Data flows from the
 * engine's readouts through refresh() into kept snapshots, and the paint callbacks draw from
 * those. Changes go the other way under an EngineLock held just for the write. Each window deletes
 * itself when closed, so the manager must drop its pointer at that moment.
 */
#include "gui/info_windows.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>

#include "analysis/console_meters.h"
#include "core/clock.h"
#include "ui/info_texts.h"

namespace {

const QColor ACTIVE(0, 30, 225), CHANGED(225, 30, 0);
const QColor METER_BACK(150, 220, 180);
const int ROW_H = 14;

QString object_name(int id) {
    return QString::number(id);
}

// Rows are 14 pixels apart, with 8 more after each group of four: row 3 starts at 16 + 42 = 58,
// row 4 at 16 + 56 + 8 = 80. Row 15 starts at 250 and ends above the meter's scale at 276.
int row_y(int i) {
    return 16 + ROW_H * i + 8 * (i / 4);
}

// "Mute", drawn by the window: pressed, sunken and filled, its text moved down and right; with the
// focus, a frame inside.
class MuteButton : public QPushButton {
   public:
    MuteButton(QWidget* parent) : QPushButton("Mute", parent) {}

   protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        const QRect r = rect();
        const bool down = isDown();
        p.fillRect(r, down ? QColor(120, 160, 255) : palette().window().color());
        const QColor light = palette().light().color(), dark = palette().dark().color();
        // The light and dark edges change places when the button is down, which makes it look
        // sunken.
        p.setPen(down ? dark : light);
        p.drawLine(r.topLeft(), r.topRight());
        p.drawLine(r.topLeft(), r.bottomLeft());
        p.setPen(down ? light : dark);
        p.drawLine(r.bottomLeft(), r.bottomRight());
        p.drawLine(r.topRight(), r.bottomRight());
        if (hasFocus()) {
            p.setPen(QColor(60, 80, 128));
            // drawRect paints one pixel beyond the rectangle's own right and bottom, so 2 is taken
            // off there and 1 at the left and top; the frame then lies one pixel inside all round.
            p.drawRect(r.adjusted(1, 1, -2, -2));
        }
        p.setPen(palette().buttonText().color());
        p.drawText(down ? r.translated(2, 1) : r, Qt::AlignCenter, text());
    }
};

class MidiWindow : public InfoWindow {
   public:
    MidiWindow(Engine& e, WindowLayout& layout, QWidget* owner);
    void refresh() override;

   private:
    // What the rows show now: refresh() compares new snapshots with these, and the name and state
    // boxes are painted from them, not from the engine.
    ChannelSnapshot shown_[NUM_CHANNELS];
    PaintBox* name_box_[NUM_CHANNELS] = {};
    PaintBox* state_box_[NUM_CHANNELS] = {};
    QCheckBox* sounds_[NUM_CHANNELS] = {};
    QCheckBox *effects_ = nullptr, *interp8_ = nullptr;
    PaintBox* meter_box_ = nullptr;
    LevelMeter meter_;
    // A mask set here shows before the audio side has published it.
    uint16_t set_mask_ = 0;
    // The buffer count at the time the mask was set; mask_now() trusts the readouts only once they
    // have passed it.
    uint64_t set_at_buffer_ = 0;
    bool mask_set_ = false;

    void build_rows();
    void build_switches();
    void paint_name(QPainter& p, QRect r, int n);
    void paint_state(QPainter& p, QRect r, int n);
    void paint_meter(QPainter& p, QRect r);
    void set_mask(uint16_t mask);
    uint16_t mask_now(const Readouts& r) const;
};

// The rows and switches must be built before the refresh at the end, which uses their pointers.
MidiWindow::MidiWindow(Engine& e, WindowLayout& layout, QWidget* owner)
    : InfoWindow(e, layout, WIN_MIDI, QPoint(10, 10), owner) {
    setWindowTitle("Midi Info");
    use_exact_colour_font();
    setFixedSize(500, 340);
    build_rows();
    build_switches();
    level_meter_open(meter_, monotonic_ms());
    {
        EngineLock lock(e_);
        e_.render.meters = 1;  // the renderer tracks the output peaks for the meter
    }
    refresh();
}

void MidiWindow::build_rows() {
    for (int i = 0; i < NUM_CHANNELS; ++i) {
        name_box_[i] = new PaintBox(this, 2000 + i, QRect(10, row_y(i), 120, ROW_H),
                                    [this, i](QPainter& p, QRect r) { paint_name(p, r, i); });
        sounds_[i] = new QCheckBox("m", this);
        sounds_[i]->setObjectName(object_name(2100 + i));
        sounds_[i]->setGeometry(138, row_y(i), 32, ROW_H);  // wide enough for its "m"
        // clicked comes only from the user, not from the setChecked() calls in refresh(), so a
        // refresh never writes the mask back to the engine.
        connect(sounds_[i], &QCheckBox::clicked, this, [this, i](bool sounds) {
            const uint16_t mask = mask_now(engine_readouts(e_));
            // Bit i is channel i. Clearing the box of channel 2 turns 0xFFFF into 0xFFFB; ticking
            // it again sets bit 4 back.
            set_mask(sounds ? uint16_t(mask | 1u << i) : uint16_t(mask & ~(1u << i)));
        });
        state_box_[i] = new PaintBox(this, 2200 + i, QRect(172, row_y(i), 318, ROW_H),
                                     [this, i](QPainter& p, QRect r) { paint_state(p, r, i); });
    }
    meter_box_ = new PaintBox(this, 2300, QRect(10, 280, 100, 21),
                              [this](QPainter& p, QRect r) { paint_meter(p, r); });
    // The meter's scale: a tick every 6 dB from 0 dB at the right.
    new PaintBox(this, 2400, QRect(10, 276, 100, 3), [](QPainter& p, QRect r) {
        p.setPen(Qt::black);
        // At the meter's 3 pixels a dB, 6 dB are 18 pixels. In this 100-pixel box the ticks fall
        // at x = 97, 79, 61, 43, 25 and 7.
        for (int x = r.right() - 2; x >= r.left(); x -= 18) p.drawLine(x, r.top(), x, r.bottom());
    });
}

void MidiWindow::build_switches() {
    auto* mute = new MuteButton(this);
    mute->setObjectName(object_name(1020));
    mute->setGeometry(130, 280, 60, 22);
    // If one channel or more sounds, all go silent; if none does, all sound. Channels muted one by
    // one before are not remembered.
    connect(mute, &QPushButton::clicked, this,
            [this] { set_mask(mask_now(engine_readouts(e_)) != 0 ? 0 : 0xFFFF); });
    effects_ = new QCheckBox("Reverb/Chorus/Echo", this);
    effects_->setObjectName(object_name(1021));
    effects_->setGeometry(200, 276, 150, 16);
    connect(effects_, &QCheckBox::clicked, this, [this](bool on) {
        {
            EngineLock lock(e_);
            e_.fx.effects_switch = on;
        }
        refresh();
    });
    // Chorus and treble: hidden, as the window has always had them.
    auto* chorus = new QCheckBox("Chorus", this);
    chorus->setObjectName(object_name(1022));
    chorus->hide();
    auto* treble = new QCheckBox("Treble", this);
    treble->setObjectName(object_name(1023));
    treble->hide();
    // Flips the engine's own value instead of taking the box's state, since refresh() does not
    // keep this box in step with it.
    connect(treble, &QCheckBox::clicked, this, [this] {
        {
            EngineLock lock(e_);
            e_.render.treble = !e_.render.treble;
        }
        refresh();
    });
    interp8_ = new QCheckBox("Interp 8 pt.", this);
    interp8_->setObjectName(object_name(1024));
    interp8_->setGeometry(200, 294, 150, 16);
    connect(interp8_, &QCheckBox::clicked, this, [this](bool on) {
        {
            EngineLock lock(e_);
            // The sense is turned round: the box is ticked when spline3 is 0, and refresh() reads
            // it the same way.
            e_.voices.spline3 = !on;
        }
        refresh();
    });
    close_button(QRect(420, 306, 70, 24));
}

// Writes the mask to the engine and keeps a copy, so the window can show it before the readouts
// carry it.
void MidiWindow::set_mask(uint16_t mask) {
    {
        EngineLock lock(e_);
        e_.chans.channel_mask = mask;
    }
    set_mask_ = mask;
    // Read after the mask was written, so readouts published before the change cannot count as
    // newer than it.
    set_at_buffer_ = engine_readouts(e_).buffers;
    mask_set_ = true;
    refresh();
}

// The mask as the user should see it. Set at buffer 500, the kept copy holds while the readouts
// stand at 500 or less, and from 501 the published mask counts. The click handlers start from it
// too, so a second quick click builds on the first instead of undoing it.
uint16_t MidiWindow::mask_now(const Readouts& r) const {
    return mask_set_ && r.buffers <= set_at_buffer_ ? set_mask_ : r.channel_mask;
}

// Takes the current readouts, repaints the rows that changed and brings the boxes and the meter up
// to date. It also runs straight after each change made here, so a click shows without waiting for
// the next round.
void MidiWindow::refresh() {
    const Readouts& r = engine_readouts(e_);
    // A quarter of the mixing rate in units of tam_blq, rounded down: 44100 with a tam_blq of 64
    // gives 172. tam_blq must not be 0.
    const int quarter = int(e_.run.mixing_rate) / (4 * e_.run.tam_blq);
    const uint16_t mask = mask_now(r);
    for (int i = 0; i < NUM_CHANNELS; ++i) {
        ChannelSnapshot s = channel_snapshot(r, i, quarter);
        // Replaced before the comparison below, so a mask the user has just set counts as a change
        // and repaints the row.
        s.muted = !((mask >> i) & 1);
        if (snapshot_take(shown_[i], s)) {
            name_box_[i]->update();
            state_box_[i]->update();
        }
        sounds_[i]->setChecked(!s.muted);
    }
    effects_->setChecked(e_.fx.effects_switch != 0);
    interp8_->setChecked(e_.voices.spline3 == 0);
    level_meter_update(meter_, r.block_counter, r.peak_left, r.peak_right, monotonic_ms());
    // Repainted each time, unlike the rows, as levels and held marks move with the clock.
    meter_box_->update();
}

// The name is in the active colour while the channel is recent or still holds voices, the voice
// count only while it is recent. A channel with 3 voices held but not recent has a blue name and a
// black 3.
void MidiWindow::paint_name(QPainter& p, QRect r, int n) {
    const ChannelSnapshot& s = shown_[n];
    p.fillRect(r, palette().window());
    p.setPen(s.recent || s.voices_held ? ACTIVE : Qt::black);
    const int flags = Qt::AlignVCenter | Qt::TextSingleLine;
    p.drawText(r, flags | Qt::AlignLeft, QString::asprintf(" %d", n + 1));
    p.drawText(r.adjusted(25, 0, 0, 0), flags | Qt::AlignLeft,
               QString::fromStdString(channel_program_text(s, &e_.program_names)));
    p.setPen(s.recent ? ACTIVE : Qt::black);
    p.drawText(r, flags | Qt::AlignRight, QString::asprintf("%d ", s.voices_held));
}

void MidiWindow::paint_state(QPainter& p, QRect r, int n) {
    const ChannelSnapshot& s = shown_[n];
    p.fillRect(r, palette().window());
    const int flags = Qt::AlignVCenter | Qt::TextSingleLine;
    p.setPen(Qt::black);
    p.drawText(QRect(r.left(), r.top(), 110, r.height()), flags | Qt::AlignLeft,
               QString::fromStdString(channel_definition_text(s, &e_.tables, &e_.juego)));
    StateColumn cols[STATE_COLUMNS];
    channel_state_columns(s, cols);
    // The definition text takes the first 110 pixels of the 318, leaving 208 for the columns. Each
    // is aligned to the right of its own width, so the digits stay lined up as values change.
    int x = r.left() + 110;
    for (const StateColumn& c : cols) {
        p.setPen(c.changed ? CHANGED : Qt::black);
        p.drawText(QRect(x, r.top(), c.width, r.height()), flags | Qt::AlignRight, QString::number(c.value));
        x += c.width;
    }
}

// 3 pixels a dB from 0 dB at the right edge; the left channel above, the right below, each with its
// held level as a mark.
void MidiWindow::paint_meter(QPainter& p, QRect r) {
    p.fillRect(r, METER_BACK);
    p.setPen(palette().dark().color());
    p.drawLine(r.topLeft(), r.topRight());
    p.drawLine(r.topLeft(), r.bottomLeft());
    p.setPen(palette().light().color());
    p.drawLine(r.bottomLeft(), r.bottomRight());
    p.drawLine(r.topRight(), r.bottomRight());
    const QRect in = r.adjusted(1, 1, -1, -1);
    // top and bottom count from the inside of the box. The box is 21 high, so the inside is 19:
    // the left bar covers rows 1 to 9, the right one 11 to 18.
    const struct {
        int top, bottom;
        QColor bar, mark;
    } rows[2] = {{1, 9, QColor(150, 0, 0), QColor(255, 0, 0)},
                 {11, in.height() - 1, QColor(0, 0, 150), QColor(0, 0, 255)}};
    for (int c = 0; c < 2; ++c) {
        const int top = in.top() + rows[c].top, bottom = in.top() + rows[c].bottom;
        // With the right edge at 98, a level of -20 dB ends the bar at 98 - 60 = 38. At -40 dB it
        // would end at -22, so it is held at the left edge, and the test below then draws nothing.
        const int end = std::max(in.left(), in.right() + int(3 * meter_.level[c]));
        if (end > in.left()) p.fillRect(QRect(QPoint(in.left(), top), QPoint(end, bottom)), rows[c].bar);
        const int mark = in.right() + int(3 * meter_.held[c]);
        if (mark >= in.left()) p.fillRect(QRect(QPoint(mark, top), QPoint(mark, bottom)), rows[c].mark);
    }
}

}  // namespace

InfoWindow* make_midi_window(Engine& e, WindowLayout& layout, QWidget* owner) {
    return new MidiWindow(e, layout, owner);
}

// ---- The common parts ----

PaintBox::PaintBox(QWidget* parent, int id, QRect r, std::function<void(QPainter&, QRect)> paint)
    : QWidget(parent), paint_(std::move(paint)) {
    setObjectName(object_name(id));
    setGeometry(r);
}

// The callback gets the box's own coordinates, starting at 0, 0, not those of the window around
// it.
void PaintBox::paintEvent(QPaintEvent*) {
    QPainter p(this);
    paint_(p, rect());
    ++paints;
}

InfoWindow::InfoWindow(Engine& e, WindowLayout& layout, WindowId id, QPoint default_place, QWidget* owner)
    : QDialog(owner), e_(e), layout_(layout), id_(id) {
    // Closing deletes the window, so a pointer kept elsewhere has to be a QPointer or be cleared
    // through on_closed.
    setAttribute(Qt::WA_DeleteOnClose);
    setModal(false);
    const WindowPlace& p = layout_.place[id_];
    // A place that has never been stored is not valid, and the window then opens at its default.
    move(p.valid ? QPoint(p.x, p.y) : default_place);
}

// Stores the place and a show value: 0 closed, 1 open, 2 minimised. For a minimised window the
// place is the one it would go back to, not where it is now.
void InfoWindow::store_placement(bool open) {
    const QPoint at = isMinimized() ? normalGeometry().topLeft() : pos();
    layout_.place[id_] = WindowPlace{true, at.x(), at.y(), !open ? 0 : isMinimized() ? 2 : 1};
}

void InfoWindow::closeEvent(QCloseEvent* ev) {
    // The place is taken first, while the window still has one; the manager hears of it next, and
    // the deletion follows once the event is accepted.
    store_placement(false);
    if (on_closed) on_closed(id_);
    ev->accept();
}

void InfoWindow::use_exact_colour_font() {
    QFont f = font();
    f.setPixelSize(11);
    // Smoothing would mix the ink with the background at the glyph edges; without it the text has
    // exactly the pen's colour. The boxes inside inherit this font.
    f.setStyleStrategy(QFont::NoAntialias);
    setFont(f);
}

void InfoWindow::close_button(QRect r) {
    auto* b = new QPushButton("Close", this);
    b->setObjectName(object_name(2));
    b->setGeometry(r);
    // Goes through close() and not a plain hide, so closeEvent stores the place and tells the
    // manager.
    connect(b, &QPushButton::clicked, this, [this] { close(); });
}

// ---- The manager ----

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
        // open() has shown the window normally, so it is minimised afterwards. The pointer is
        // tested because open() may not have made one.
        if (p.show == 2 && windows_[w]) windows_[w]->showMinimized();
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

// ---- Setup ----

SetupDialog::SetupDialog(Engine& e, QWidget* owner) : QDialog(owner), e_(e) {
    setWindowTitle("Setup");
    remembered_[0] = e_.render.reverb_level;
    remembered_[1] = e_.render.chorus_level;
    remembered_[2] = e_.render.echo_send_gain;
    const char* labels[3] = {"Reverb level:", "Chorus level:", "Echo level:"};
    for (int i = 0; i < 3; ++i) {
        (new QLabel(labels[i], this))->setGeometry(10, 12 + 28 * i, 90, 22);
        auto* field = new QLineEdit(QString::fromStdString(level_text(remembered_[i])), this);
        // apply() finds the fields again by these names, 1042 to 1044.
        field->setObjectName(object_name(1042 + i));
        field->setGeometry(100, 12 + 28 * i, 90, 22);
    }
    (new QLabel("Note: changes will not be saved", this))->setGeometry(10, 98, 200, 18);
    const struct {
        int id;
        const char* text;
        std::function<void()> act;
    } buttons[3] = {{1, "OK", [this] { apply(), accept(); }},
                    {2, "Cancel", [this] { restore(), reject(); }},
                    {3, "Apply", [this] { apply(); }}};
    for (int i = 0; i < 3; ++i) {
        auto* b = new QPushButton(buttons[i].text, this);
        b->setObjectName(object_name(buttons[i].id));
        b->setGeometry(210, 12 + 28 * i, 70, 22);
        // Makes OK the button that the Enter key presses.
        b->setDefault(buttons[i].id == 1);
        connect(b, &QPushButton::clicked, this, buttons[i].act);
    }
    setFixedSize(290, 124);
}

void SetupDialog::apply() {
    std::string fields[3];
    for (int i = 0; i < 3; ++i)
        fields[i] = findChild<QLineEdit*>(object_name(1042 + i))->text().toStdString();
    float v[3];
    // The text is read before the lock is taken, so the engine is held up only for the writes.
    const int read = parse_levels(fields, v);
    EngineLock lock(e_);
    float* levels[3] = {&e_.render.reverb_level, &e_.render.chorus_level, &e_.render.echo_send_gain};
    // Only the levels that were read are written. If read is 2, reverb and chorus change, the echo
    // keeps its value, and the unset v[2] is not touched.
    for (int i = 0; i < read; ++i) *levels[i] = v[i];
}

void SetupDialog::restore() {
    EngineLock lock(e_);
    e_.render.reverb_level = remembered_[0];
    e_.render.chorus_level = remembered_[1];
    e_.render.echo_send_gain = remembered_[2];
}
