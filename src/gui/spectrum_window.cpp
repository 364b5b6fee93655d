// The spectrum analyser window: capturing while open.
#include <QPainter>

#include "analysis/spectrum.h"
#include "gui/info_window_parts.h"
#include "gui/info_windows.h"

namespace {

const QColor SPECTRUM_BACK(8, 35, 75), LEFT_INK(255, 128, 50), RIGHT_INK(0, 150, 255);

class SpectrumWindow : public InfoWindow {
   public:
    SpectrumWindow(Engine& e, WindowLayout& layout, QWidget* owner)
        : InfoWindow(e, layout, WIN_SPECTRUM, QPoint(30, 300), owner) {
        setWindowTitle("Spectrum analyzer");
        // The 20 leaves a margin of 10 px on each side of the picture, whose own width is the bins
        // plus SPECTRUM_X0 at both ends.
        setFixedSize(SPECTRUM_X0 * 2 + SPECTRUM_BINS + 20, SPECTRUM_HEIGHT + 60);
        picture_ =
            new PaintBox(this, 1039, QRect(10, 8, SPECTRUM_X0 * 2 + SPECTRUM_BINS, SPECTRUM_HEIGHT + 2),
                         [this](QPainter& p, QRect r) { paint(p, r); });
        field_ = counter_field(this, 1038, QRect(10, SPECTRUM_HEIGHT + 20, 100, 22));
        close_button(QRect(width() - 80, SPECTRUM_HEIGHT + 18, 70, 24));
        // Relaxed order is enough for a flag that is not used here to hand over other data. The
        // destructor clears it, so capturing lasts as long as the window object.
        e_.spectrum.open.store(true, std::memory_order_relaxed);
        refresh();
    }
    ~SpectrumWindow() override { e_.spectrum.open.store(false, std::memory_order_relaxed); }
    void refresh() override {
        // Without a new picture the old one and its number stay, and nothing is repainted.
        if (!spectrum_compute(e_.spectrum, picture_data_)) return;
        // One less than the count, so the first picture is shown as 0.
        field_->setText(QString::asprintf("%d", picture_data_.pictures - 1));
        picture_->update();
    }

   private:
    PaintBox* picture_ = nullptr;
    QLabel* field_ = nullptr;
    // Filled by refresh and read by paint, which may run again at any time between two refreshes.
    SpectrumPicture picture_data_;

    void paint(QPainter& p, QRect r) {
        p.setPen(FRAME);
        p.drawRect(r.adjusted(0, 0, -1, -1));
        const QRect in = r.adjusted(1, 1, -1, -1);
        p.fillRect(in, SPECTRUM_BACK);
        const QColor ink[2] = {LEFT_INK, RIGHT_INK};
        for (int ch = 0; ch < 2; ++ch) {
            // One point for each bin, one pixel apart. Screen y grows downwards, so the height is
            // subtracted: 0 lies on the base line and 10 is ten pixels above it. The right channel
            // is drawn second and covers the left where they meet.
            QPolygon line(SPECTRUM_BINS);
            for (int k = 0; k < SPECTRUM_BINS; ++k)
                line[k] = QPoint(r.left() + SPECTRUM_X0 + k,
                                 r.top() + SPECTRUM_HEIGHT - picture_data_.height[ch][k]);
            p.setPen(ink[ch]);
            p.drawPolyline(line);
        }
    }
};

}  // namespace

InfoWindow* make_spectrum_window(Engine& e, WindowLayout& layout, QWidget* owner) {
    return new SpectrumWindow(e, layout, owner);
}
