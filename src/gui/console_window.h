// The text console on a desktop: a window of its own showing the 80 x 50 character cells in a monospace
// font, code page 850 glyphs in the PC's 16 colours, with its key presses turned into the console's key
// codes (the same the terminal's decoder gives). The keys wait in a queue until the console reads them;
// a reader that waits for a key runs the toolkit's loop meanwhile, so the other windows go on working.
//
// GUI (control) thread only.
#pragma once

#include <QFont>
#include <QWidget>
#include <deque>
#include <functional>
#include <vector>

#include "host/console_surface.h"

class ConsoleWindow : public QWidget, public ConsoleSurface {
   public:
    ConsoleWindow();
    ~ConsoleWindow() override;
    using QWidget::show;

    // The console surface: the window appears and goes, shows the cells, hands out the keys.
    void create() override;
    void release() override;
    void show(const ConsoleCell* cells, int rows) override;
    int read_code(bool wait) override;
    void discard_keys() override;

    // The user closed the window from its frame: the console goes off.
    std::function<void()> closed_by_user;
    // The window was shown or hidden, whatever the cause.
    std::function<void(bool)> visibility_changed;

    // The console key code of a key press (host/console_keys.h); 0 for keys the console has none for.
    static int key_code(const QKeyEvent& ev);
    // The characters shown on a 1-based row, as code page 850 bytes.
    std::string row_text(int row) const;
    QSize cell_size() const { return cell_; }
    int rows() const override { return rows_; }

   protected:
    void paintEvent(QPaintEvent* ev) override;
    void keyPressEvent(QKeyEvent* ev) override;
    void closeEvent(QCloseEvent* ev) override;
    void showEvent(QShowEvent* ev) override;
    void hideEvent(QHideEvent* ev) override;

   private:
    void queue_key(int key);
    void fit_to_rows();

    QFont font_;
    QSize cell_;
    int rows_ = CON_MAX_ROWS;
    std::vector<ConsoleCell> cells_;
    std::deque<int> codes_;  // PC form: a character, or 0 and a scan code
    bool releasing_ = false;
    class QEventLoop* waiting_ = nullptr;  // a reader waiting for a key
};
