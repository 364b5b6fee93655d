// The information windows beside the main window: MIDI information (channel rows, mute boxes, effect
// switches, level meter), sample information, track information, lyrics and the spectrum analyser, each
// modeless and placed from the window layout, plus the modal setup dialog of the effect levels. The
// texts and redraw decisions come from ui/info_texts.h, the analyser's and the meter's figures from
// src/analysis; these classes only paint them.
//
// Threads: the GUI (control) thread only. They read the published read-outs; what they change (the
// channel mask, the switches, the levels) they change under the engine lock.
#pragma once

#include <QDialog>
#include <QPointer>
#include <QWidget>

class QLabel;
#include <functional>
#include <memory>

#include "player/engine.h"
#include "ui/window_positions.h"

class InfoWindow;

class InfoWindows {
   public:
    InfoWindows(Engine& e, WindowLayout& layout, QWidget* owner);
    ~InfoWindows();
    InfoWindows(const InfoWindows&) = delete;
    InfoWindows& operator=(const InfoWindows&) = delete;

    // "Info": MIDI, sample and track information, the lyrics (only for a song with lyrics) and the
    // spectrum analyser.
    void open_all();
    // One window (WIN_MIDI ... WIN_SPECTRUM): an open one comes to the top. The lyrics window opens only
    // when the song has lyrics and closes otherwise.
    void open(WindowId w);
    // The windows that were open at the last exit.
    void reopen_from_layout();
    // The modal setup dialog of the reverb, chorus and echo levels.
    void setup_dialog();
    // The display tick.
    void refresh();
    // At exit: every open window's place kept as open, then the windows go.
    void close_at_exit();

    InfoWindow* window(WindowId w) const;

    // Called by a window the user closed.
    void closed(WindowId w);

   private:
    Engine& e_;
    WindowLayout& layout_;
    QPointer<QWidget> owner_;  // gone first at exit
    QPointer<InfoWindow> windows_[WIN_COUNT];
    std::unique_ptr<QObject> owner_watch_;  // the owner's close is the program's exit
    bool exited_ = false;                   // the places are taken once, at the first close at exit

    InfoWindow* create(WindowId w);
    bool song_has_lyrics() const;
};

// The common part of the five windows (info_window_parts.cpp): the placement and the close.
class InfoWindow : public QDialog {
   public:
    InfoWindow(Engine& e, WindowLayout& layout, WindowId id, QPoint default_place, QWidget* owner);
    virtual void refresh() = 0;
    WindowId id() const { return id_; }
    // The normal position and show state into the layout's record (`open`: reopen at the next start).
    void store_placement(bool open);
    // Called with the window closing; the manager's own.
    std::function<void(WindowId)> on_closed;

   protected:
    Engine& e_;
    WindowLayout& layout_;
    void closeEvent(QCloseEvent* ev) override;
    void reject() override { close(); }
    // "Close" (id 2) at the given pixel rectangle.
    void close_button(QRect r);
    // A small font drawn without antialiasing: the text's colours say something, so no blending.
    void use_exact_colour_font();

   private:
    WindowId id_;
};

// Creation of each window (midi_window.cpp, sample_window.cpp, track_window.cpp, lyrics_window.cpp,
// spectrum_window.cpp).
InfoWindow* make_midi_window(Engine& e, WindowLayout& layout, QWidget* owner);
InfoWindow* make_sample_window(Engine& e, WindowLayout& layout, QWidget* owner);
InfoWindow* make_track_window(Engine& e, WindowLayout& layout, QWidget* owner);
InfoWindow* make_lyrics_window(Engine& e, WindowLayout& layout, QWidget* owner);
InfoWindow* make_spectrum_window(Engine& e, WindowLayout& layout, QWidget* owner);

// A control painted by its owner.
class PaintBox : public QWidget {
   public:
    PaintBox(QWidget* parent, int id, QRect r, std::function<void(QPainter&, QRect)> paint);
    int paints = 0;  // paint events served

   protected:
    void paintEvent(QPaintEvent*) override;

   private:
    std::function<void(QPainter&, QRect)> paint_;
};

// The setup dialog (modal; setup_dialog.cpp); exec() runs it.
class SetupDialog : public QDialog {
   public:
    SetupDialog(Engine& e, QWidget* owner);
    // Reads the fields into the levels (those read before the first that does not parse or is out of
    // range; the dialog then says where it stopped).
    void apply();

   private:
    Engine& e_;
    float remembered_[3];
    QLabel* range_ = nullptr;
    void restore();
};
