// Every control's text fits its place at the toolkit's default font (offscreen platform): labels, push
// buttons and check boxes at their widest texts, the lines of the list boxes, the texts the MIDI
// window paints. Pictures of the main, MIDI and track windows go to KOBLA_SCREENSHOTS when it is set.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QScrollBar>
#include <QStyleOptionButton>
#include <cstdlib>
#include <string>
#include <vector>

#include "gui/info_windows.h"
#include "gui/main_window.h"
#include "player/transport.h"
#include "support/engine_rig.h"
#include "support/midi_writer.h"
#include "support/offscreen_app.h"
#include "support/sample_files.h"

namespace {

std::string describe(const QWidget* w, const QString& text, QSize needed) {
    return (w->objectName().isEmpty() ? std::string(w->metaObject()->className())
                                      : w->objectName().toStdString()) +
           " '" + text.toStdString() + "' needs " + std::to_string(needed.width()) + "x" +
           std::to_string(needed.height()) + ", has " + std::to_string(w->width()) + "x" +
           std::to_string(w->height());
}

bool fits(QSize needed, QRect room) {
    return needed.width() <= room.width() && needed.height() <= room.height();
}

// The button's text against the room its style leaves for it (inside the bevel, or beside the box).
template <typename Button>
QRect button_room(Button* b, QStyle::SubElement element) {
    QStyleOptionButton opt;
    opt.initFrom(b);
    opt.text = b->text();
    return b->style()->subElementRect(element, &opt, b);
}

enum class Lines { FIT, SCROLL };  // a list's lines fit its width, or may be scrolled to

// The texts of `top` that do not fit their places, each described; painted boxes after a grab.
std::vector<std::string> clipped_texts(QWidget* top, Lines lines = Lines::FIT) {
    top->grab();  // paints the boxes
    std::vector<std::string> out;
    for (QWidget* w : top->findChildren<QWidget*>()) {
        if (!w->isVisibleTo(top)) continue;
        const QFontMetrics fm(w->font());
        if (auto* l = qobject_cast<QLabel*>(w)) {
            const QSize needed = fm.size(Qt::TextSingleLine, l->text().remove('&'));
            const int m = l->margin() + std::max(l->indent(), 0);
            if (!l->text().isEmpty() &&
                !fits(needed, l->contentsRect().adjusted(m, l->margin(), -m, -l->margin())))
                out.push_back(describe(w, l->text(), needed));
        } else if (auto* b = qobject_cast<QPushButton*>(w)) {
            const QSize needed = fm.size(Qt::TextShowMnemonic, b->text());
            if (!fits(needed, button_room(b, QStyle::SE_PushButtonContents)))
                out.push_back(describe(w, b->text(), needed));
        } else if (auto* c = qobject_cast<QCheckBox*>(w)) {
            const QSize needed = fm.size(Qt::TextShowMnemonic, c->text());
            if (!c->text().isEmpty() && !fits(needed, button_room(c, QStyle::SE_CheckBoxContents)))
                out.push_back(describe(w, c->text(), needed));
        } else if (auto* list = qobject_cast<QListWidget*>(w)) {
            for (int i = 0; i < list->count(); ++i) {
                QStyleOptionViewItem opt;
                opt.initFrom(list->viewport());
                const QSize needed = list->itemDelegate()->sizeHint(opt, list->model()->index(i, 0));
                const int reach = list->viewport()->width() +
                                  (lines == Lines::SCROLL ? list->horizontalScrollBar()->maximum() : 0);
                if (needed.width() > reach) out.push_back(describe(w, list->item(i)->text(), needed));
            }
        } else if (auto* box = dynamic_cast<PaintBox*>(w)) {
            if (box->overflows)
                out.push_back(describe(w, box->last_overflow, fm.size(0, box->last_overflow)));
        }
    }
    return out;
}

void save_picture(QWidget* w, const char* name) {
    const char* dir = std::getenv("KOBLA_SCREENSHOTS");
    if (dir == nullptr) return;
    EXPECT_TRUE(w->grab().save(QString(dir) + "/" + name)) << name;
}

// Wide texts where a song can put them: 29-character track names and texts (the most kept), a
// SoundFont's file name, every controller off its reset value, a pitch bend of -8192, 16 channels.
Bytes wide_song() {
    MidiTrack t;
    t.meta(0, 3, "Electric Guitar (jazz) Solo 2").meta(0, 1, "Copyright 1998 by The Singers");
    for (int c = 0; c < 16; ++c) {
        t.cc(0, c, 0, 127)
            .cc(0, c, 7, 127)
            .cc(0, c, 10, 0)
            .cc(0, c, 1, 127)
            .cc(0, c, 91, 127)
            .cc(0, c, 93, 127);
        t.cc(0, c, 74, 0).raw(0, {uint8_t(0xE0 | c), 0, 0}).program(0, c, c * 8 + 7);
        for (int k = 0; k < 16; ++k) t.on(0, c, 40 + k);
    }
    t.end(960);
    std::vector<MidiTrack> tracks{t};
    for (const char* name : {"Fretless Bass", "Drums", "Strings"}) {
        MidiTrack more;
        more.meta(0, 3, name).meta(0, 1, "verse 2").end(960);
        tracks.push_back(more);
    }
    return midi_file_bytes(tracks, 96, 1);
}

struct FitRig : EngineRig {
    WindowLayout layout;
    std::vector<int16_t> buf;
    FitRig() : EngineRig(8), buf(2 * e.run.samples_per_buffer) {
        ensure_offscreen_app();
        InstrumentMaker m = maker();
        const int sample = m.add_sample(20000, 60, 1000, 19000);
        for (int program = 0; program < 128; program++) {
            instrument_def& ins =
                m.add_instrument(0, program, sample, m.add_envelope(0, 0, 0, 10, 100, 5, 1));
            ins.sf2_file = cad_dup("/usr/share/sounds/sf2/FluidR3_GM.sf2");
        }
        bank_fill_defaults(&e.juego);
    }
    // The shipped names; with `widest`, every program named as the one that is widest at `font`.
    void program_names(const QFont& font, bool widest) {
        const Bytes names = bytes_read_file(KOBLA_SOURCE_DIR "/data/GM.NOM");
        ASSERT_EQ(names.size(), size_t(NUM_PROGRAM_NAMES * PROGRAM_NAME_LEN));
        const QFontMetrics fm(font);
        QString longest;
        for (int i = 0; i < NUM_PROGRAM_NAMES; ++i) {
            const QString name = QString::fromLatin1(reinterpret_cast<const char*>(&names[size_t(i) * 8]), 8);
            cad_copy(e.program_names.nombres[i], name.trimmed().toLatin1().constData(), PROGRAM_NAME_LEN + 1);
            if (fm.horizontalAdvance(name) > fm.horizontalAdvance(longest)) longest = name;
        }
        if (widest)
            for (auto& name : e.program_names.nombres)
                cad_copy(name, longest.toLatin1().constData(), sizeof name);
    }
};

TEST(TextFit, MainWindowAtItsWidestReadouts) {
    FitRig r;
    MainWindow w(r.e, r.layout, WindowHooks{});
    w.show();
    w.show_status(192000, 16, 2);
    w.refresh();
    // The widest each read-out shows: three-digit voice counts, a full processor, hours of song.
    const struct {
        int id;
        const char* text;
    } widest[] = {{1000, " CPU: 100.0%"}, {1001, " ult: 256"}, {1002, " max: 256 0 1"},
                  {1005, "9:59:59 "},     {1006, "9:59:59 "},  {1032, "-12.0 dB"},
                  {1025, "2097151 Kb"},   {1026, "9999 "},     {1027, "9999 "}};
    for (const auto& c : widest) {
        auto* l = w.findChild<QLabel*>(QString::number(c.id));
        ASSERT_NE(l, nullptr) << c.id;
        l->setText(c.text);
    }
    const std::vector<std::string> clipped = clipped_texts(&w);
    EXPECT_TRUE(clipped.empty()) << ::testing::PrintToString(clipped);
    const struct {
        int id;
        const char* text;
    } usual[] = {{1000, " CPU:   4.0%"}, {1001, " ult: 13"}, {1002, " max: 41 0 1"},
                 {1005, "0:01:23 "},     {1006, "0:03:34 "}, {1032, "0.0 dB"},
                 {1025, "322 Kb"},       {1026, "128 "},     {1027, "551 "}};
    for (const auto& c : usual) w.findChild<QLabel*>(QString::number(c.id))->setText(c.text);
    save_picture(&w, "main_window.png");
}

TEST(TextFit, InformationWindowsWithAWideSong) {
    FitRig r;
    InfoWindows iw(r.e, r.layout, nullptr);
    ASSERT_EQ(r.open(wide_song()), SONG_PLAYING);
    r.e.play.sample_memory += 1;  // a song came (the rig's songs load no samples)
    for (WindowId id : {WIN_MIDI, WIN_TRACK, WIN_SAMPLE}) iw.open(id);
    ASSERT_NE(iw.window(WIN_MIDI), nullptr);
    r.program_names(iw.window(WIN_MIDI)->font(), true);
    for (int i = 0; i < 4; ++i) {
        r.render(r.buf.data());
        iw.refresh();
    }
    QApplication::processEvents();
    for (WindowId id : {WIN_MIDI, WIN_TRACK, WIN_SAMPLE}) {
        InfoWindow* win = iw.window(id);
        ASSERT_NE(win, nullptr) << id;
        const std::vector<std::string> clipped =
            clipped_texts(win, id == WIN_SAMPLE ? Lines::SCROLL : Lines::FIT);  // its lines hold whole paths
        EXPECT_TRUE(clipped.empty()) << win->windowTitle().toStdString() << ": "
                                     << ::testing::PrintToString(clipped);
    }
    r.program_names(iw.window(WIN_MIDI)->font(), false);
    iw.refresh();
    save_picture(iw.window(WIN_MIDI), "midi_info.png");
    save_picture(iw.window(WIN_TRACK), "track_info.png");
}

}  // namespace
