// The MIDI information window: a row for each channel (its program, voices and state columns, a mute
// box), "Mute", the effect and interpolation switches and the output level meter.
#include <QCheckBox>
#include <QPainter>
#include <QPushButton>

#include "analysis/console_meters.h"
#include "core/clock.h"
#include "gui/info_window_parts.h"
#include "gui/info_windows.h"
#include "ui/info_texts.h"

namespace {

const QColor ACTIVE(0, 30, 225), CHANGED(225, 30, 0);
const QColor METER_BACK(150, 220, 180);
const int ROW_H = 14;

// Rows are 14 px apart, with 8 px more after each group of four: row 0 starts at 16, row 3 at 58
// and row 4 at 16 + 56 + 8 = 80. Row 15 would start at 250 and end at 264, above the meter's scale
// at 276.
int row_y(int i) {
    return 16 + ROW_H * i + 8 * (i / 4);
}

// "Mute", drawn by the window: pressed, sunken and filled, its text moved down and right; with the
// focus, a frame inside.
class MuteButton : public QPushButton {
   public:
    MuteButton(QWidget* parent) : QPushButton("Mute", parent) {}

   protected:
    // Replaces the style's drawing completely, so the fill, the edges, the focus mark and the text
    // all have to be drawn here, back to front.
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        const QRect r = rect();
        const bool down = isDown();
        p.fillRect(r, down ? QColor(120, 160, 255) : palette().window().color());
        const QColor light = palette().light().color(), dark = palette().dark().color();
        // The first pen draws the top and left edges, the second the bottom and right ones.
        // Swapping light and dark between them is what makes the pressed button look sunken.
        p.setPen(down ? dark : light);
        p.drawLine(r.topLeft(), r.topRight());
        p.drawLine(r.topLeft(), r.bottomLeft());
        p.setPen(down ? light : dark);
        p.drawLine(r.bottomLeft(), r.bottomRight());
        p.drawLine(r.topRight(), r.bottomRight());
        if (hasFocus()) {
            p.setPen(QColor(60, 80, 128));
            // drawRect with a one-pixel pen covers one pixel more than the width and height.
            // Taking off 2 at the right and bottom therefore keeps the frame just inside the
            // edges: in a 60 px button it spans 1 to 58.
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
    // What the paint functions draw from. They don't read the engine's channel state themselves,
    // so a repaint caused by the window system shows the same values as the last refresh.
    ChannelSnapshot shown_[NUM_CHANNELS];
    PaintBox* name_box_[NUM_CHANNELS] = {};
    PaintBox* state_box_[NUM_CHANNELS] = {};
    QCheckBox* sounds_[NUM_CHANNELS] = {};
    QCheckBox *effects_ = nullptr, *interp8_ = nullptr;
    PaintBox* meter_box_ = nullptr;
    LevelMeter meter_;
    // A mask set here shows before the audio side has published it.
    uint16_t set_mask_ = 0;
    // The published buffer count when set_mask_ was set; mask_now compares later counts with it.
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

// The order matters: refresh uses the boxes and switches without null checks and updates the
// meter, so the rows and switches must be built and the meter opened before it runs.
MidiWindow::MidiWindow(Engine& e, WindowLayout& layout, QWidget* owner)
    : InfoWindow(e, layout, WIN_MIDI, QPoint(10, 10), owner) {
    setWindowTitle("Midi Info");
    use_exact_colour_font();
    setFixedSize(500, 340);
    build_rows();
    build_switches();
    level_meter_open(meter_, monotonic_ms());
    e_.output_peaks.take(PEAKS_MIDI_WINDOW);  // what came before the window is not its to show
    {
        EngineLock lock(e_);
        e_.render.meters = 1;  // the renderer tracks the output peaks for the meter
    }
    refresh();
}

void MidiWindow::build_rows() {
    for (int i = 0; i < NUM_CHANNELS; ++i) {
        // The three parts of a row lie side by side: name at 10 to 129, mute box at 138 to 169,
        // state at 172 to 489. Each callback captures the channel number by value, because the
        // loop variable is gone when the box is painted.
        name_box_[i] = new PaintBox(this, 2000 + i, QRect(10, row_y(i), 120, ROW_H),
                                    [this, i](QPainter& p, QRect r) { paint_name(p, r, i); });
        sounds_[i] = new QCheckBox("m", this);
        sounds_[i]->setObjectName(object_name(2100 + i));
        sounds_[i]->setGeometry(138, row_y(i), 32, ROW_H);  // wide enough for its "m"
        // Connected to clicked, not toggled: the setChecked in refresh does not emit clicked, so
        // showing a mask can't set it again.
        connect(sounds_[i], &QCheckBox::clicked, this, [this, i](bool sounds) {
            const uint16_t mask = mask_now(engine_readouts(e_));
            // A set bit means the channel sounds. Clearing channel index 2 in 0xFFFF gives 0xFFFB.
            // Starting from mask_now keeps an earlier click that has not been published yet.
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
        // 18 px is 6 dB at the meter's 3 px a dB. In a 100 px wide rectangle starting at 0, the
        // ticks fall at 97, 79, 61, 43, 25 and 7, for 0 down to -30 dB.
        for (int x = r.right() - 2; x >= r.left(); x -= 18) p.drawLine(x, r.top(), x, r.bottom());
    });
}

void MidiWindow::build_switches() {
    auto* mute = new MuteButton(this);
    mute->setObjectName(object_name(1020));
    mute->setGeometry(130, 280, 60, 22);
    // One sounding channel is enough to make the button mute all: 0x0001 becomes 0. Only a mask of
    // 0 turns everything on, so individual mutes are not brought back by a second press.
    connect(mute, &QPushButton::clicked, this,
            [this] { set_mask(mask_now(engine_readouts(e_)) != 0 ? 0 : 0xFFFF); });
    effects_ = new QCheckBox("Reverb/Chorus/Echo", this);
    effects_->setObjectName(object_name(1021));
    effects_->setGeometry(200, 276, 150, 16);
    connect(effects_, &QCheckBox::clicked, this, [this](bool on) {
        {
            // The inner block ends the lock before refresh runs, so the engine is held just for
            // the store and not while the window is brought up to date. The other switches do the
            // same.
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
    connect(treble, &QCheckBox::clicked, this, [this] {
        {
            EngineLock lock(e_);
            // Flips the engine's value instead of taking the box's state, which refresh does not
            // keep in step.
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
            // The box and the flag are opposites: checked means spline3 is off. The test in
            // refresh has to stay inverted in the same way.
            e_.voices.spline3 = !on;
        }
        refresh();
    });
    close_button(QRect(420, 306, 70, 24));
}

// Writes the engine's mask, then records it with the current buffer count. The refresh comes last
// because mask_now needs all three recorded fields to show the new state at once.
void MidiWindow::set_mask(uint16_t mask) {
    {
        EngineLock lock(e_);
        e_.chans.channel_mask = mask;
    }
    set_mask_ = mask;
    set_at_buffer_ = engine_readouts(e_).buffers;
    mask_set_ = true;
    refresh();
}

// If the mask was set at count 40, readouts at 40 still give set_mask_ and those at 41 the
// published mask. Without mask_set_, a new window at count 0 would take the initial set_mask_ of 0
// and show every channel muted.
uint16_t MidiWindow::mask_now(const Readouts& r) const {
    return mask_set_ && r.buffers <= set_at_buffer_ ? set_mask_ : r.channel_mask;
}

void MidiWindow::refresh() {
    const Readouts& r = engine_readouts(e_);
    // The fraction is dropped: a rate of 44100 with a tam_blq of 512 gives 44100 / 2048 = 21.
    // tam_blq must not be zero here.
    const int quarter = int(e_.run.mixing_rate) / (4 * e_.run.tam_blq);
    const uint16_t mask = mask_now(r);
    for (int i = 0; i < NUM_CHANNELS; ++i) {
        ChannelSnapshot s = channel_snapshot(r, i, quarter);
        // Replaces the snapshot's own mute state before the comparison below, so a click repaints
        // its row without waiting for the audio side.
        s.muted = !((mask >> i) & 1);
        // The row's two boxes are repainted only when this reports a change; an idle channel costs
        // no drawing.
        if (snapshot_take(shown_[i], s)) {
            name_box_[i]->update();
            state_box_[i]->update();
        }
        sounds_[i]->setChecked(!s.muted);
    }
    effects_->setChecked(e_.fx.effects_switch != 0);
    interp8_->setChecked(e_.voices.spline3 == 0);
    const PeakPair peaks = e_.output_peaks.take(PEAKS_MIDI_WINDOW);
    level_meter_update(meter_, peaks.left, peaks.right, monotonic_ms());
    // Repainted on every refresh, unlike the rows, because the meter is also updated with the time
    // and can move without new sound.
    meter_box_->update();
}

void MidiWindow::paint_name(QPainter& p, QRect r, int n) {
    const ChannelSnapshot& s = shown_[n];
    p.fillRect(r, palette().window());
    // The number and program are blue while the channel is recent or still holds voices; the voice
    // count further down is blue only while it is recent. A held note thus leaves the name blue
    // and the count black.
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
    // The definition text has the first 110 px, which leaves 208 of the box's 318 for the columns.
    // Their widths come with the data, so x is advanced by each one in turn.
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
    // Offsets from the top of the inner area, both ends included. In the 21 px high box the inner
    // height is 19, so the left bar covers 1 to 9 and the right one 11 to 18, with a blank line
    // between.
    const struct {
        int top, bottom;
        QColor bar, mark;
    } rows[2] = {{1, 9, QColor(150, 0, 0), QColor(255, 0, 0)},
                 {11, in.height() - 1, QColor(0, 0, 150), QColor(0, 0, 255)}};
    for (int c = 0; c < 2; ++c) {
        const int top = in.top() + rows[c].top, bottom = in.top() + rows[c].bottom;
        // A level of -10 dB ends the bar 30 px left of the edge. At -40 dB the offset of -120 is
        // beyond the 98 px inside, so the end is held at the left edge and the test below draws no
        // bar.
        const int end = std::max(in.left(), in.right() + int(3 * meter_.level[c]));
        if (end > in.left()) p.fillRect(QRect(QPoint(in.left(), top), QPoint(end, bottom)), rows[c].bar);
        // Not held at the left edge like the bar: a mark that falls outside is left out, otherwise
        // silence would leave a line standing there.
        const int mark = in.right() + int(3 * meter_.held[c]);
        if (mark >= in.left()) p.fillRect(QRect(QPoint(mark, top), QPoint(mark, bottom)), rows[c].mark);
    }
}

}  // namespace

InfoWindow* make_midi_window(Engine& e, WindowLayout& layout, QWidget* owner) {
    return new MidiWindow(e, layout, owner);
}
