// The information windows and the setup dialog on the offscreen platform, beside a real engine that the
// test renders as the audio thread would: rows, colours and mute boxes of the MIDI window, the track and
// sample lists, the spectrum's picture, the lyrics of a karaoke file, the levels of the setup dialog and
// the windows' places.
#include "gui/info_windows.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <cmath>
#include <filesystem>

#include "support/engine_rig.h"
#include "support/midi_writer.h"
#include "support/offscreen_app.h"
#include "support/sample_files.h"
#include "synth/voices.h"

namespace {

// Channel 1 plays a note every half second; channel 2 has its volume at 80 and plays too; channel 4
// holds a chord of eight notes, loud enough for the level meter.
Bytes busy_song() {
    MidiTrack t;
    t.meta(0, 3, "Lead").cc(0, 1, 7, 80);
    for (int k = 0; k < 8; ++k) t.on(0, 3, 64 + k, 127);
    for (int i = 0; i < 16; ++i) t.on(i == 0 ? 0 : 48, 0, 60).on(0, 1, 67).off(48, 0, 60).off(0, 1, 67);
    for (int k = 0; k < 8; ++k) t.off(0, 3, 64 + k);
    t.end(96);
    return midi_file_bytes({t}, 96, 0);  // 192 ticks a second
}

struct InfoRig : EngineRig {
    WindowLayout layout;
    std::vector<int16_t> buf;
    std::unique_ptr<InfoWindows> iw;

    explicit InfoRig(float reverb_level = 1.0f)
        : EngineRig(8, [](CONFIG_PROG& c) { c.use_digital_effects = 1; }), buf(2 * e.run.samples_per_buffer) {
        ensure_offscreen_app();
        InstrumentMaker m = maker();
        const int sample = m.add_sample(20000, 60, 1000, 19000);
        m.add_instrument(0, 0, sample, m.add_envelope(0, 0, 0, 10, 100, 5, 1));
        bank_fill_defaults(&e.juego);
        e.render.reverb_level = reverb_level;
        iw = std::make_unique<InfoWindows>(e, layout, nullptr);
    }
    // Buffers rendered and the windows refreshed, as the audio thread and the display tick would.
    void play(int buffers) {
        for (int i = 0; i < buffers; ++i) {
            render(buf.data());
            iw->refresh();
        }
        QApplication::processEvents();
    }
    template <typename T = QWidget>
    T* control(WindowId w, int id) {
        InfoWindow* win = iw->window(w);
        EXPECT_NE(win, nullptr) << "window " << w << " is not open";
        T* c = win ? win->findChild<T*>(QString::number(id)) : nullptr;
        EXPECT_NE(c, nullptr) << "no control " << id;
        return c;
    }
};

int pixels_of(QWidget* w, QColor c) {
    const QImage img = w->grab().toImage().convertToFormat(QImage::Format_RGB32);
    int n = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) n += QColor(img.pixel(x, y)) == c;
    return n;
}

const QColor ACTIVE(0, 30, 225), CHANGED(225, 30, 0);

TEST(MidiInfoWindow, RowsFollowTheSongInTheirColours) {
    InfoRig r;
    ASSERT_EQ(r.open(busy_song()), SONG_PLAYING);
    r.iw->open(WIN_MIDI);
    ASSERT_NE(r.iw->window(WIN_MIDI), nullptr);
    EXPECT_EQ(r.iw->window(WIN_MIDI)->windowTitle(), "Midi Info");
    // Past the first quarter second, in which every channel counts as recently active.
    r.play(20);
    // Channel 2's volume (80) is off its reset value; channel 3 is untouched.
    EXPECT_GT(pixels_of(r.control(WIN_MIDI, 2201), CHANGED), 0);
    EXPECT_EQ(pixels_of(r.control(WIN_MIDI, 2202), CHANGED), 0);
    // Channel 1 is playing: its number and name are blue; channel 3's are black.
    EXPECT_GT(pixels_of(r.control(WIN_MIDI, 2000), ACTIVE), 0);
    EXPECT_EQ(pixels_of(r.control(WIN_MIDI, 2002), ACTIVE), 0);
    EXPECT_GT(pixels_of(r.control(WIN_MIDI, 2002), Qt::black), 0);

    // Nothing new rendered: no row is drawn again.
    auto* row = r.control<PaintBox>(WIN_MIDI, 2202);
    const int painted = row->paints;
    r.iw->refresh();
    QApplication::processEvents();
    EXPECT_EQ(row->paints, painted);
    // The level meter shows the song's output in the left channel's colour.
    EXPECT_GT(pixels_of(r.control(WIN_MIDI, 2300), QColor(150, 0, 0)), 0);
}

// The most voices held on `channel` after any of the next `buffers` buffers.
int voices_held_while(InfoRig& r, int channel, int buffers) {
    int most = 0;
    for (int b = 0; b < buffers; ++b) {
        r.play(1);
        int n = 0;
        for (int i = 0; i < r.e.voices.count; ++i) {
            const Voice& v = r.e.voices.voices[i];
            n += voice_in_use(v) && v.channel == channel && v.state == ACTI;
        }
        most = std::max(most, n);
    }
    return most;
}

TEST(MidiInfoWindow, MuteBoxesDropTheChannelsNewNotes) {
    InfoRig r;
    ASSERT_EQ(r.open(busy_song()), SONG_PLAYING);
    r.iw->open(WIN_MIDI);
    r.play(1);
    auto* first = r.control<QCheckBox>(WIN_MIDI, 2100);
    EXPECT_TRUE(first->isChecked()) << "checked: the channel sounds";
    QTest::mouseClick(first, Qt::LeftButton, {}, QPoint(4, first->height() / 2));
    EXPECT_EQ(r.e.chans.channel_mask, 0xFFFE);
    EXPECT_FALSE(first->isChecked());
    r.play(12);  // channel 1's first note ends (a quarter second)
    // More than a second of buffers: channels 1 and 2 start notes every half second.
    EXPECT_EQ(voices_held_while(r, 0, 50), 0);
    EXPECT_GT(voices_held_while(r, 1, 50), 0);
    EXPECT_FALSE(first->isChecked()) << "the published mask agrees";

    QTest::mouseClick(first, Qt::LeftButton, {}, QPoint(4, first->height() / 2));
    EXPECT_EQ(r.e.chans.channel_mask, 0xFFFF);
    EXPECT_GT(voices_held_while(r, 0, 50), 0);

    auto* mute = r.control<QPushButton>(WIN_MIDI, 1020);
    const QColor pressed(120, 160, 255);
    EXPECT_EQ(pixels_of(mute, pressed), 0);
    QTest::mousePress(mute, Qt::LeftButton);
    EXPECT_GT(pixels_of(mute, pressed), 0) << "pressed, the button is filled";
    QTest::mouseRelease(mute, Qt::LeftButton);
    EXPECT_EQ(r.e.chans.channel_mask, 0);
    for (int i = 0; i < 16; ++i) EXPECT_FALSE(r.control<QCheckBox>(WIN_MIDI, 2100 + i)->isChecked()) << i;
    QTest::mouseClick(mute, Qt::LeftButton);
    EXPECT_EQ(r.e.chans.channel_mask, 0xFFFF);
}

TEST(MidiInfoWindow, EffectAndInterpolationSwitches) {
    InfoRig r;
    r.iw->open(WIN_MIDI);
    auto* effects = r.control<QCheckBox>(WIN_MIDI, 1021);
    auto* interp8 = r.control<QCheckBox>(WIN_MIDI, 1024);
    EXPECT_EQ(effects->text(), "Reverb/Chorus/Echo");
    EXPECT_TRUE(effects->isChecked());
    EXPECT_EQ(interp8->isChecked(), r.e.voices.spline3 == 0);
    const int spline3 = r.e.voices.spline3;
    effects->click();
    interp8->click();
    EXPECT_EQ(r.e.fx.effects_switch, 0);
    EXPECT_EQ(r.e.voices.spline3, !spline3);
    EXPECT_FALSE(effects->isChecked());
}

TEST(TrackAndSampleWindows, ListTheSongsTracksAndInstruments) {
    InfoRig r;
    ASSERT_EQ(r.open(busy_song()), SONG_PLAYING);
    r.e.play.sample_memory += 1;  // a song came (the rig's songs load no samples)
    r.iw->open(WIN_TRACK);
    r.iw->open(WIN_SAMPLE);
    r.play(2);
    auto* tracks = r.control<QListWidget>(WIN_TRACK, 1030);
    ASSERT_EQ(tracks->count(), 1);
    EXPECT_TRUE(tracks->item(0)->text().startsWith("1\tLead\t")) << tracks->item(0)->text().toStdString();
    EXPECT_EQ(r.control<QLabel>(WIN_TRACK, 1034)->text(), "1 1") << "one rebuild, one line replaced";
    r.play(1);
    EXPECT_EQ(r.control<QLabel>(WIN_TRACK, 1034)->text(), "1 1") << "an unchanged line stays";
    r.control<QCheckBox>(WIN_TRACK, 1033)->click();
    r.play(1);
    EXPECT_EQ(tracks->item(0)->text().toStdString(), "1\t");
    auto* samples = r.control<QListWidget>(WIN_SAMPLE, 1028);
    ASSERT_EQ(samples->count(), 1) << "the one instrument the song uses";
    EXPECT_TRUE(samples->item(0)->text().startsWith("1 \t"));
}

TEST(SpectrumWindow, DrawsTheOutputWhileOpen) {
    InfoRig r;
    ASSERT_EQ(r.open(busy_song()), SONG_PLAYING);
    r.iw->open(WIN_SPECTRUM);
    EXPECT_TRUE(r.e.spectrum.open.load());
    QWidget* picture = r.control(WIN_SPECTRUM, 1039);
    QApplication::processEvents();
    const QImage first = picture->grab().toImage();
    EXPECT_EQ(QColor(first.pixel(0, 0)), QColor(120, 160, 255)) << "the frame";
    EXPECT_EQ(QColor(first.pixel(3, 3)), QColor(8, 35, 75)) << "the background";
    // The first picture comes from an empty buffer: both curves at the bottom.
    EXPECT_EQ(QColor(first.pixel(200, 230)), QColor(0, 150, 255));
    r.play(6);
    EXPECT_GT(r.control<QLabel>(WIN_SPECTRUM, 1038)->text().toInt(), 0);
    const QImage later = picture->grab().toImage().convertToFormat(QImage::Format_RGB32);
    int raised = 0;  // the song's curve above the bottom
    for (int y = 1; y < 200; ++y)
        for (int x = 8; x < 8 + 512; ++x) raised += QColor(later.pixel(x, y)) == QColor(0, 150, 255);
    EXPECT_GT(raised, 0);
    r.iw->window(WIN_SPECTRUM)->close();
    QApplication::processEvents();
    EXPECT_FALSE(r.e.spectrum.open.load()) << "no capture without the window";
}

// A karaoke file with a lyrics track by name, and one whose lyrics are only marked as karaoke text.
TEST(LyricsWindow, FollowsAKaraokeFile) {
    for (const char* name : {"dmidiplayer_Negra_Sombra.kar", "mma_twinkle-kar.kar"}) {
        SCOPED_TRACE(name);
        const std::string kar = std::string(KOBLA_CORPUS_DIR) + "/midi-good/" + name;
        if (!std::filesystem::exists(kar)) GTEST_SKIP() << "no corpus karaoke file at " << kar;
        InfoRig r;
        r.iw->open(WIN_KARAOKE);
        EXPECT_EQ(r.iw->window(WIN_KARAOKE), nullptr) << "no song with lyrics yet";
        ASSERT_EQ(engine_open_song(r.e, kar.c_str()), SONG_PLAYING);
        ASSERT_GT(r.e.seq.num_lyrics, 0);
        r.iw->open(WIN_KARAOKE);
        ASSERT_NE(r.iw->window(WIN_KARAOKE), nullptr);
        QWidget* text = r.control(WIN_KARAOKE, 1036);
        QApplication::processEvents();
        EXPECT_EQ(pixels_of(text, Qt::black), 0) << "nothing sung yet";
        EXPECT_GT(pixels_of(text, QColor(128, 128, 128)), 0);
        while (r.e.mf.lyric_count < 12 && r.e.play.playing) r.play(1);
        ASSERT_GE(r.e.mf.lyric_count, 12);
        EXPECT_GT(pixels_of(text, Qt::black), 0) << "the syllables sung are black";
        EXPECT_GT(pixels_of(text, QColor(128, 128, 128)), 0) << "the later ones grey";
    }
}

TEST(SetupDialog, AppliesAndCancelsTheLevels) {
    InfoRig r;
    r.e.render.chorus_level = 0.8f;
    SetupDialog d(r.e, nullptr);
    auto* reverb = d.findChild<QLineEdit*>("1042");
    ASSERT_NE(reverb, nullptr);
    EXPECT_EQ(reverb->text(), "1.000");
    EXPECT_EQ(d.findChild<QLineEdit*>("1043")->text(), "0.800");
    reverb->setText("0.25");
    d.findChild<QLineEdit*>("1043")->setText("oops");
    d.findChild<QPushButton*>("3")->click();  // Apply
    EXPECT_FLOAT_EQ(r.e.render.reverb_level, 0.25f);
    EXPECT_FLOAT_EQ(r.e.render.chorus_level, 0.8f) << "stopped at the field that does not parse";
    d.findChild<QPushButton*>("2")->click();  // Cancel
    EXPECT_FLOAT_EQ(r.e.render.reverb_level, 1.0f);
}

// A level beyond the settings' range (500 drove the output to full scale) is not applied, and the
// dialog says which.
TEST(SetupDialog, LevelsOutsideTheirRangeAreRefused) {
    InfoRig r;
    SetupDialog d(r.e, nullptr);
    d.findChild<QLineEdit*>("1042")->setText("500");
    d.findChild<QPushButton*>("3")->click();  // Apply
    EXPECT_FLOAT_EQ(r.e.render.reverb_level, 1.0f);
    QStringList texts;
    for (const QLabel* l : d.findChildren<QLabel*>()) texts << l->text();
    EXPECT_TRUE(texts.contains("Not applied: the reverb level (0 to 100)")) << texts.join("|").toStdString();
    d.findChild<QLineEdit*>("1042")->setText("100");
    d.findChild<QPushButton*>("3")->click();
    EXPECT_FLOAT_EQ(r.e.render.reverb_level, 100.0f);
}

// One note, then what follows its release: the reverb's tail.
double tail_energy(const char* reverb_field) {
    InfoRig r;
    SetupDialog d(r.e, nullptr);
    d.findChild<QLineEdit*>("1042")->setText(reverb_field);
    d.findChild<QPushButton*>("1")->click();  // OK
    MidiTrack t;
    t.on(0, 0, 60).off(10, 0, 60).end(384);
    EXPECT_EQ(r.open(midi_file_bytes({t}, 96, 0)), SONG_PLAYING);
    r.play(15);  // the note (50 ms) and its release, well within 0.35 s
    double energy = 0;
    for (int i = 0; i < 20; ++i) {
        r.render(r.buf.data());
        for (int16_t s : r.buf) energy += double(s) * s;
    }
    return energy;
}

TEST(SetupDialog, ALowerReverbLevelGivesALowerTail) {
    const double full = tail_energy("1"), low = tail_energy("0.1");
    EXPECT_GT(full, 0.0);
    EXPECT_LT(low, full / 4);
}

TEST(InfoWindowPlaces, KeptInTheLayoutAndReopened) {
    InfoRig r;
    r.iw->open(WIN_MIDI);
    EXPECT_EQ(r.iw->window(WIN_MIDI)->pos(), QPoint(10, 10));
    r.iw->window(WIN_MIDI)->move(300, 200);
    r.iw->window(WIN_MIDI)->close();
    QApplication::processEvents();
    EXPECT_EQ(r.iw->window(WIN_MIDI), nullptr);
    const WindowPlace closed = r.layout.place[WIN_MIDI];
    EXPECT_TRUE(closed.valid);
    EXPECT_EQ(closed.show, 0);
    EXPECT_EQ(QPoint(closed.x, closed.y), QPoint(300, 200));

    r.iw->open(WIN_MIDI);
    EXPECT_EQ(r.iw->window(WIN_MIDI)->pos(), QPoint(300, 200));
    r.iw->open(WIN_TRACK);
    r.layout.place[WIN_SAMPLE] = WindowPlace{true, 5, 5, 1};  // open at the last exit, not at this one
    r.iw->close_at_exit();
    EXPECT_EQ(r.layout.place[WIN_MIDI].show, 1);
    EXPECT_EQ(r.layout.place[WIN_TRACK].show, 1);
    EXPECT_FALSE(r.layout.place[WIN_SPECTRUM].valid);
    EXPECT_EQ(r.layout.place[WIN_SAMPLE].show, 0);

    InfoWindows next(r.e, r.layout, nullptr);
    next.reopen_from_layout();
    EXPECT_NE(next.window(WIN_MIDI), nullptr);
    EXPECT_NE(next.window(WIN_TRACK), nullptr);
    EXPECT_EQ(next.window(WIN_SAMPLE), nullptr);
    EXPECT_EQ(next.window(WIN_MIDI)->pos(), QPoint(300, 200));
}

}  // namespace
