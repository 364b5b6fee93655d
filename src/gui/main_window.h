// The main window: the transport buttons, the volume slider and its read-out, the song's position and
// length, the processor and voice read-outs, the console's check box and screen buttons, the context
// menu and its accelerators, the open-file dialog and dropped files. Every control keeps its place in
// dialog units (converted with the window font's metrics) and has its id as object name ("1010" ...).
// GUI (control) thread only: the buttons call the transport operations, the 50 ms timer shows the
// read-outs.
#pragma once

#include <QByteArray>
#include <QLabel>
#include <QSlider>
#include <QString>
#include <QTimer>
#include <QWidget>
#include <functional>

#include "player/engine.h"
#include "player/song.h"
#include "ui/window_positions.h"

class QCheckBox;
class QFileDialog;
class QPushButton;

// What the window hands to the program.
struct WindowHooks {
    std::function<void(SongResult)> song_opened;  // after every open and play the window started
    std::function<void(bool)> console_on;         // the check box; null: the console cannot be shown
    std::function<void(int)> console_screen;      // buttons "1".."6": their screens (ui/info_screens.h)
    std::function<void()> info_windows;           // "Info"; null: there are none
    std::function<void()> spectrum;               // "Spec" (a button created hidden)
    std::function<void()> setup;                  // "&Setup...\tF2"; null: disabled
    std::function<void()> display_tick;           // with every refresh of the read-outs
    std::function<bool(int)> song_step;           // next (1) / previous (-1) song; false: no list plays
};

class MainWindow : public QWidget {
   public:
    MainWindow(Engine& e, WindowLayout& layout, WindowHooks hooks = {});

    // Dialog units (x, y, width, height) to pixels with this window's font.
    QRect dialog_rect(int x, int y, int w, int h) const;

    // The display refresh: position, length, CPU, voices, volume (when it changed), and for a new song the
    // title, the sample memory and the lyrics button.
    void refresh();
    void open_and_play(const QString& path);
    // The status read-outs of start-up: rate, bits and channels, sample memory, instruments, samples.
    void show_status(int rate, int bits, int channels);
    // Moves to the recorded position when there is one (no resize, no activation).
    void place_from_layout();
    // The normal position and the show state into the layout's record.
    void store_placement();

    // The open-file dialog (modal); nothing while it is open already.
    void open_file_dialog();
    bool file_dialog_open() const { return dialog_busy_; }
    void about_box();
    void ask_reset_layout();

   protected:
    void contextMenuEvent(QContextMenuEvent* ev) override;
    void dragEnterEvent(QDragEnterEvent* ev) override;
    void dropEvent(QDropEvent* ev) override;
    void closeEvent(QCloseEvent* ev) override;

   private:
    Engine& e_;
    WindowLayout& layout_;
    WindowHooks hooks_;
    QTimer refresh_timer_;
    QSlider* volume_ = nullptr;
    QLabel *volume_text_ = nullptr, *position_ = nullptr, *length_ = nullptr;
    QLabel *cpu_ = nullptr, *last_ = nullptr, *max_ = nullptr, *format_ = nullptr;
    QLabel *memory_ = nullptr, *instruments_ = nullptr, *samples_ = nullptr;
    float shown_volume_ = 1e9f;
    QString shown_title_file_;
    bool dialog_busy_ = false;
    QByteArray dialog_state_;  // the last dialog's settings: its filter and directory
    QString dialog_filter_;

    QPushButton* button(int id, const char* text, QRect r);
    QLabel* readout(int id, const char* text, QRect r, Qt::Alignment align, bool sunken);
    void build_controls();
    void build_shortcuts();
    void console_controls();
    void show_song_texts();
};
