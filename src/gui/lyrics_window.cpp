// The lyrics window: the text follows the song.
#include <QPainter>
#include <QStringDecoder>

#include "gui/info_window_parts.h"
#include "gui/info_windows.h"
#include "ui/info_texts.h"

namespace {

const QColor LATER(128, 128, 128), INFO_INK(128, 128, 255);

// Karaoke files carry UTF-8 or a Windows code page; a syllable that is not valid UTF-8 is taken as Latin-1.
QString song_text(const std::string& bytes) {
    QStringDecoder utf8(QStringDecoder::Utf8);
    const QString text = utf8(QByteArrayView(bytes.data(), qsizetype(bytes.size())));
    // One invalid sequence switches the whole text to Latin-1, where each byte is a character: a
    // lone E9 byte becomes "é" instead of a replacement mark.
    return utf8.hasError() ? QString::fromLatin1(bytes.data(), qsizetype(bytes.size())) : text;
}

class LyricsWindow : public InfoWindow {
   public:
    LyricsWindow(Engine& e, WindowLayout& layout, QWidget* owner)
        : InfoWindow(e, layout, WIN_KARAOKE, QPoint(220, 100), owner) {
        setWindowTitle("Lyrics");
        use_exact_colour_font();
        setFixedSize(420, 300);
        text_ =
            new PaintBox(this, 1036, QRect(8, 8, 404, 250), [this](QPainter& p, QRect r) { paint(p, r); });
        field_ = counter_field(this, 1037, QRect(8, 266, 200, 22));
        close_button(QRect(340, 266, 70, 24));
        refresh();
    }
    void refresh() override {
        const int reached = engine_readouts(e_).lyric_count;
        // The text is repainted when the count of reached lyrics changes, not at each tick. The
        // starting -1 differs from a count of 0, so the refresh() in the constructor gets through.
        if (reached == shown_reached_) return;
        shown_reached_ = reached;
        text_->update();
    }

   private:
    PaintBox* text_ = nullptr;
    QLabel* field_ = nullptr;
    LyricView view_;
    int shown_reached_ = -1;
    int repaints_ = 0;

    void paint(QPainter& p, QRect r) {
        p.fillRect(r, palette().window());
        p.setPen(FRAME);
        // A one-pixel outline is drawn one pixel beyond a rectangle's width and height, so both
        // are reduced to keep the right and bottom edges inside the box.
        p.drawRect(r.adjusted(0, 0, -1, -1));
        const QRect in = r.adjusted(1, 1, -1, -1);
        const QFontMetrics fm(font());
        // Widths are measured on the decoded text, as it is drawn below; raw bytes would misplace
        // the pieces after an accented letter. The count comes from the last refresh(), so an
        // expose repaint shows the same state.
        const std::vector<LyricPiece> pieces =
            lyric_layout(e_.seq.lyrics, e_.seq.num_lyrics, shown_reached_, in.height(), view_,
                         [&fm](const std::string& s) { return fm.horizontalAdvance(song_text(s)); });
        p.setClipRect(in);
        for (const LyricPiece& piece : pieces) {
            p.setPen(piece.ink == LyricInk::Info      ? INFO_INK
                     : piece.ink == LyricInk::Reached ? QColor(Qt::black)
                                                      : LATER);
            // drawText() takes the baseline, so the ascent is added to the top of the piece's
            // line.
            p.drawText(in.left() + piece.x, in.top() + piece.y + fm.ascent(), song_text(piece.text));
        }
        // Written after the layout call, which is handed `view_`, so the field shows the values
        // this painting used.
        field_->setText(QString::asprintf("%d %d %d", ++repaints_, view_.scroll, view_.first_drawn));
    }
};

}  // namespace

InfoWindow* make_lyrics_window(Engine& e, WindowLayout& layout, QWidget* owner) {
    return new LyricsWindow(e, layout, owner);
}
